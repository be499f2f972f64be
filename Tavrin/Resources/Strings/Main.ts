<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Main</name>
    <message>
        <source>Hc4-Pm-7tu.title</source>
        <extracomment>The main menu's entry for the front application; frontmost.app stands for its name</extracomment>
        <translation>Ignore frontmost.app</translation>
    </message>
    <message>
        <source>Go to System Settings → Privacy &amp; Security → Accessibility</source>
        <extracomment>The permission window's path to the settings pane, on newer systems</extracomment>
        <translation>Go to System Settings → Privacy &amp; Security → Accessibility</translation>
    </message>
    <message>
        <source>Open System Settings</source>
        <extracomment>The permission window's button, on newer systems</extracomment>
        <translation>Open System Settings</translation>
    </message>
    <message>
        <source>Three finger tap with macOS three finger drag</source>
        <extracomment>Title of the sheet shown when the three-finger tap is chosen while the system's three-finger drag is on</extracomment>
        <translation>Three finger tap with macOS three finger drag</translation>
    </message>
    <message>
        <source>When three finger drag is enabled and three fingers are tapped, macOS executes a click that Tavrin will not prevent.</source>
        <extracomment>Text of that sheet</extracomment>
        <translation>When three finger drag is enabled and three fingers are tapped, macOS executes a click that Tavrin will not prevent.</translation>
    </message>
    <message>
        <source>Conflict with macOS three finger drag</source>
        <extracomment>Title of the sheet shown when the three-finger click is chosen while the system's three-finger drag is on</extracomment>
        <translation>Conflict with macOS three finger drag</translation>
    </message>
    <message>
        <source>The three finger click gesture might prevent the macOS three finger drag functionality from working properly. You may want to select a different gesture or disable three finger drag in macOS System Preferences.</source>
        <extracomment>Text of that sheet</extracomment>
        <translation>The three finger click gesture might prevent the macOS three finger drag functionality from working properly. You may want to select a different gesture or disable three finger drag in macOS System Preferences.</translation>
    </message>
</context>
</TS>
