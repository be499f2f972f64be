// Tells Tavrin, over the session bus, the application of the focused window: on every focus
// change and whenever Tavrin's bus name appears. GNOME Shell offers other programs no way to learn
// it; Tavrin accepts the call only from the connection that owns org.gnome.Shell.
/* exported init */
const {Gio, GLib} = imports.gi;

const BUS_NAME = 'com.brackwell.Tavrin';
const OBJECT_PATH = '/com/brackwell/Tavrin/FrontApplication';
const INTERFACE = 'com.brackwell.Tavrin.FrontApplication';

class FrontApplicationReporter {
    enable() {
        this._listening = false;
        this._last = null;
        this._focusChanged = global.display.connect('notify::focus-window', () => this._report());
        this._watch = Gio.bus_watch_name(Gio.BusType.SESSION, BUS_NAME,
            Gio.BusNameWatcherFlags.NONE,
            () => {
                this._listening = true;
                this._last = null;
                this._report();
            },
            () => {
                this._listening = false;
            });
    }

    disable() {
        global.display.disconnect(this._focusChanged);
        Gio.bus_unwatch_name(this._watch);
        this._listening = false;
    }

    _report() {
        if (!this._listening)
            return;
        const window = global.display.focus_window;
        // A Wayland client's app_id stands as the window's class, as X11's WM_CLASS does.
        const applicationId = window ? window.get_gtk_application_id() || '' : '';
        const windowClass = window ? window.get_wm_class() || '' : '';
        const key = `${applicationId}\n${windowClass}`;
        if (key === this._last)
            return;
        this._last = key;
        Gio.DBus.session.call(BUS_NAME, OBJECT_PATH, INTERFACE, 'Activated',
            new GLib.Variant('(ss)', [applicationId, windowClass]), null,
            Gio.DBusCallFlags.NO_AUTO_START, -1, null, null);
    }
}

function init() {
    return new FrontApplicationReporter();
}
