#pragma once

#include "tests/support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The open popup menu as a person meets it: its window on the desktop, the texts of its items
// and a choice among them, made through the item's accessibility action as a keyboard or
// screen-reader user makes it. The menu's result reaches its callback on the message loop.
namespace popup_menu
{
    // The open menu window, waiting up to `milliseconds` for one to appear; null when none does.
    inline juce::Component* waitForMenu (int milliseconds = 2000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        for (;;)
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
                    return c;

            if (juce::Time::getMillisecondCounter() >= end)
                return nullptr;

            message_loop::runFor (10);
        }
    }

    inline juce::AccessibilityHandler* itemHandler (juce::Component& item)
    {
        auto* handler = item.getAccessibilityHandler();
        return handler != nullptr && handler->getRole() != juce::AccessibilityRole::ignored ? handler : nullptr;
    }

    // The texts of the menu's items in order, section headers included.
    inline juce::StringArray itemTexts (juce::Component& menu)
    {
        juce::StringArray texts;
        for (auto* item : menu.getChildren())
            if (auto* handler = itemHandler (*item))
                texts.add (handler->getTitle());
        return texts;
    }

    // Chooses the item with this text and lets the menu deliver its result; false when the menu
    // has no such item.
    inline bool choose (juce::Component& menu, const juce::String& text)
    {
        for (auto* item : menu.getChildren())
        {
            if (auto* handler = itemHandler (*item); handler != nullptr && handler->getTitle() == text)
            {
                const bool pressed = handler->getActions().invoke (juce::AccessibilityActionType::press);
                message_loop::runFor (50);
                return pressed;
            }
        }

        return false;
    }

    // Closes every open menu without a choice and lets the menus deliver their result 0.
    inline void dismiss()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        message_loop::runFor (50);
    }
}
