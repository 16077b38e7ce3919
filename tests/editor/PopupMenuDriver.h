#pragma once

#include "tests/support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The open popup menu as a person meets it: its window on the desktop, the texts of its items
// and a choice among them, made through the item's accessibility action as a keyboard or
// screen-reader user makes it. The menu's result reaches its callback on the message loop.
namespace popup_menu
{
    // The open menu window other than `other`, the one nearest the front; null when there is none.
    inline juce::Component* openMenu (const juce::Component* other = nullptr)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); c != nullptr && c != other && c->getName() == "menu" && c->isVisible())
                return c;
        return nullptr;
    }

    // The menu window that has just opened (other than `other`, a parent that stays open while
    // its submenu comes up), waited for as long as a loaded machine needs; null when none does.
    inline juce::Component* waitForMenu (const juce::Component* other = nullptr)
    {
        juce::Component* menu = nullptr;
        message_loop::runUntil ([&] { return (menu = openMenu (other)) != nullptr; });
        return menu;
    }

    // Whether a menu window is open once the messages waiting have been delivered: a menu opens
    // within the click that opens it, so this is how a test sees that a click opened none.
    inline bool anyMenuOpen()
    {
        message_loop::deliverWaiting();
        return openMenu() != nullptr;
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
                message_loop::deliverWaiting();
                return pressed;
            }
        }

        return false;
    }

    // Closes every open menu without a choice and lets the menus deliver their result 0.
    inline void dismiss()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        message_loop::runUntil ([] { return openMenu() == nullptr; });
        message_loop::deliverWaiting();
    }
}
