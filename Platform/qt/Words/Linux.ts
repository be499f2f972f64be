<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Main</name>
    <message>
        <source>Go to System Settings → Privacy &amp; Security → Accessibility</source>
        <translation>Switch on Tavrin's input service, tavrin-inputd</translation>
    </message>
    <message>
        <source>Open System Settings</source>
        <translation>Check again</translation>
    </message>
    <message>
        <source>Trackpad</source>
        <translation>Touchpad</translation>
    </message>
    <message>
        <source>Built-in Trackpad</source>
        <translation>Built-in Touchpad</translation>
    </message>
</context>
<context>
    <name>Alerts</name>
    <message>
        <source>Three finger tap with macOS three finger drag</source>
        <translation>Three-finger tap and the desktop's three-finger drag</translation>
    </message>
    <message>
        <source>When three finger drag is enabled and three fingers are tapped, macOS executes a click that Tavrin will not prevent.</source>
        <translation>When the desktop drags with three fingers, a three-finger tap may also make the desktop's own click, which Tavrin does not prevent.</translation>
    </message>
    <message>
        <source>Conflict with macOS three finger drag</source>
        <translation>Conflict with the desktop's three-finger drag</translation>
    </message>
    <message>
        <source>The three finger click gesture might prevent the macOS three finger drag functionality from working properly. You may want to select a different gesture or disable three finger drag in macOS System Preferences.</source>
        <translation>The three-finger click may keep the desktop's three-finger drag from working. Choose another gesture, or switch three-finger drag off in your desktop's touchpad settings.</translation>
    </message>
    <message>
        <source>Unable to listen to device input</source>
        <translation>Unable to listen to device input</translation>
    </message>
    <message>
        <source>Tavrin is unable to listen to input from your devices.

Make sure Tavrin is added and enabled in System Settings → Privacy &amp; Security → Accessibility.

Tavrin will now quit and launch System Settings.</source>
        <translation>Tavrin could not open your touchpad or mouse, or the virtual input device it posts clicks with.

Another program may hold the device, or your session has no access to it yet.

Tavrin will now quit. Start it again: its permission window shows what is missing and the command that grants the access.</translation>
    </message>
    <message>
        <source>Tavrin is unable to listen to input from your devices.

Make sure Tavrin is added and enabled in System Preferences → Security &amp; Privacy → Privacy → Accessibility.

Tavrin will now quit and launch System Preferences.</source>
        <translation>Tavrin could not open your touchpad or mouse, or the virtual input device it posts clicks with.

Another program may hold the device, or your session has no access to it yet.

Tavrin will now quit. Start it again: its permission window shows what is missing and the command that grants the access.</translation>
    </message>
    <message>
        <source>Update Private Framework Setting</source>
        <translation>Change Where Touches Are Read</translation>
    </message>
    <message>
        <source>Tavrin will restart after applying this setting</source>
        <translation>Tavrin will restart after applying this setting.</translation>
    </message>
</context>
<context>
    <name>Menus</name>
    <message>
        <source>Grant Accessibility Permission…</source>
        <translation>Grant Access to Input Devices…</translation>
    </message>
</context>
<context>
    <name>PrefsWindowController</name>
    <message>
        <source>Tavrin Preferences</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>Fn-click is a middle click</source>
        <translation>Ctrl-click is a middle click</translation>
    </message>
    <message>
        <source>Hold the Fn key while you click to make a middle click</source>
        <translation>Hold Ctrl while you click to make a middle click</translation>
    </message>
    <message>
        <source>Hide the menu bar icon</source>
        <translation>Hide the panel icon</translation>
    </message>
    <message>
        <source>Open Tavrin again to reach its menu or this window</source>
        <translation>Start Tavrin again to reach its menu or this window</translation>
    </message>
</context>
<context>
    <name>AccessibilityWindowController</name>
    <message>
        <source>Tavrin Needs Your Permission</source>
        <translation>Permission Needed</translation>
    </message>
    <message>
        <source>Allow Tavrin to control your computer</source>
        <translation>Allow Tavrin to read your touchpad and mouse</translation>
    </message>
    <message>
        <source>Go to System Preferences → Security &amp; Privacy → Privacy → Accessibility</source>
        <translation>Switch on Tavrin's input service, tavrin-inputd</translation>
    </message>
    <message>
        <source>Click the padlock to make changes.</source>
        <translation>The command asks for your password.</translation>
    </message>
    <message>
        <source>Switch Tavrin on in the list. Tavrin carries on by itself once it may.</source>
        <translation>Tavrin carries on by itself once it may.</translation>
    </message>
    <message>
        <source>Open System Preferences</source>
        <translation>Check again</translation>
    </message>
</context>
</TS>
