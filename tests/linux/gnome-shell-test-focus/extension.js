// For the tests only: GNOME Shell gives a new window of another application no focus while one
// has it, and offers no command to move it; this brings a window of the given class to the front.
/* exported init */
const {Gio} = imports.gi;
const Main = imports.ui.main;

const INTERFACE = `<node>
  <interface name="com.brackwell.TavrinTest.Focus">
    <method name="Activate">
      <arg type="s" direction="in" name="windowClass"/>
      <arg type="b" direction="out" name="found"/>
    </method>
  </interface>
</node>`;

class Focus {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(Gio.DBus.session, '/com/brackwell/TavrinTest/Focus');
    }

    disable() {
        this._object.unexport();
    }

    Activate(windowClass) {
        const actor = global.get_window_actors().find(
            a => a.meta_window.get_wm_class() === windowClass);
        if (!actor)
            return false;
        Main.activateWindow(actor.meta_window);
        return true;
    }
}

function init() {
    return new Focus();
}
