#!/usr/bin/python3
"""A stand-in desktop notification service for tests.

Owns org.freedesktop.Notifications on the bus named by --address, writes one JSON line per Notify and
CloseNotification call to --log (flushed before the call returns), and emits NotificationClosed when a test calls
Dismiss(id, reason) on the same object (or by itself after AutoDismiss). The log file appears only once the name is owned, so its existence means
the service is ready.
"""

import argparse
import json
import os

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CONTROL = "org.talmo.test.FakeNotifications"


class Server(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, PATH)
        self.log = log
        self.next_id = 1
        self.open = set()
        self.auto_dismiss = ""

    def record(self, **entry):
        self.log.write(json.dumps(entry) + "\n")
        self.log.flush()

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        notification_id = int(replaces_id) or self.next_id
        if not replaces_id:
            self.next_id += 1
        self.open.add(notification_id)
        self.record(method="Notify", id=notification_id, app_name=str(app_name), summary=str(summary),
                    body=str(body), hints={str(k): str(v) for k, v in hints.items()})
        if self.auto_dismiss == "before-reply":
            self.Dismiss(notification_id, dbus.UInt32(1))
        elif self.auto_dismiss == "after-reply":
            GLib.idle_add(lambda: self.Dismiss(notification_id, dbus.UInt32(1)) and False)
        return dbus.UInt32(notification_id)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        self.record(method="CloseNotification", id=int(notification_id))
        if int(notification_id) in self.open:
            self.open.discard(int(notification_id))
            self.NotificationClosed(notification_id, dbus.UInt32(3))

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "talmo", "1", "1.2")

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def AutoDismiss(self, mode):
        """Closes every later notification by itself: "before-reply" announces it before Notify returns,
        "after-reply" just after, "" not at all."""
        self.auto_dismiss = str(mode)

    @dbus.service.method(CONTROL, in_signature="uu", out_signature="")
    def Dismiss(self, notification_id, reason):
        self.open.discard(int(notification_id))
        self.NotificationClosed(notification_id, reason)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(args.address)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    with open(args.log + ".tmp", "w") as log:
        server = Server(bus, log)
        os.rename(args.log + ".tmp", args.log)
        GLib.MainLoop().run()
    del name, server


if __name__ == "__main__":
    main()
