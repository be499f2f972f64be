// Loaded into KWin by Tavrin over D-Bus: tells Tavrin the application of the active window, once
// at load and on every activation. KWin offers other programs no way to learn it; Tavrin accepts
// the call only from the connection that owns org.kde.KWin.
function report(window) {
    var applicationId = window ? String(window.desktopFileName || "") : "";
    var windowClass = window ? String(window.resourceClass || "") : "";
    callDBus("com.brackwell.Tavrin", "/com/brackwell/Tavrin/FrontApplication",
             "com.brackwell.Tavrin.FrontApplication", "Activated", applicationId, windowClass);
}

if (workspace.windowActivated !== undefined) {  // KWin 6
    workspace.windowActivated.connect(report);
    report(workspace.activeWindow);
} else {
    workspace.clientActivated.connect(report);
    report(workspace.activeClient);
}
