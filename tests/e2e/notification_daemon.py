#!/usr/bin/python3
"""A stand-in desktop notification service for the end-to-end tests.

Owns org.freedesktop.Notifications on the session bus it is started on (the test's private
bus, never the machine's own), appends each Notify call to the record file as a JSON line,
and on SIGUSR1 sends ActionInvoked for the "view" action of the last notification.
"""
import json
import signal
import sys

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = 'org.freedesktop.Notifications'
PATH = '/org/freedesktop/Notifications'
XML = f'''<node><interface name="{INTERFACE}">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{{sv}}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>'''

record_path = sys.argv[1]
state = {'next': 1, 'last': 0}
connection = None


def record(entry):
    with open(record_path, 'a', encoding='utf-8') as out:
        out.write(json.dumps(entry, ensure_ascii=False) + '\n')


def on_call(conn, sender, path, interface, method, params, invocation):
    if method == 'Notify':
        app, replaces, _icon, summary, body, actions, _hints, _timeout = params.unpack()
        nid = replaces or state['next']
        if not replaces:
            state['next'] += 1
        state['last'] = nid
        record({'app': app, 'replaces': replaces, 'id': nid, 'summary': summary, 'body': body, 'actions': actions})
        invocation.return_value(GLib.Variant('(u)', (nid,)))
    elif method == 'GetCapabilities':
        invocation.return_value(GLib.Variant('(as)', (['actions', 'body'],)))
    elif method == 'GetServerInformation':
        invocation.return_value(GLib.Variant('(ssss)', ('stand-in', 'lomira tests', '1', '1.2')))
    else:
        invocation.return_value(None)


def invoke_last_action():
    connection.emit_signal(None, PATH, INTERFACE, 'ActionInvoked', GLib.Variant('(us)', (state['last'], 'view')))
    return GLib.SOURCE_CONTINUE


def on_bus(conn, _name):
    global connection
    connection = conn
    conn.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], on_call, None, None)


def on_name(_conn, _name):
    record({'ready': True})


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, INTERFACE, Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *_: loop.quit())
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, invoke_last_action)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or GLib.SOURCE_REMOVE)
loop.run()
