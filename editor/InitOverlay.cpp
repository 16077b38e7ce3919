#include "editor/InitOverlay.h"

InitOverlay::InitOverlay (std::function<void()> confirm)
    : onConfirm (std::move (confirm))
{
}
