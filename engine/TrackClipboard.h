#pragma once

// The processor's one-track clipboard; starts empty.
struct TrackClipboard
{
    bool hasData = false;
};
