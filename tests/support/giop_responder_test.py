#!/usr/bin/env python3
"""The GIOP responder's own handling of what our stubs do not send: locate
requests, fragmented requests, oneway requests, requests that do not match
their step, and messages it cannot read."""
import io
import json
import os
import socket
import struct
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import giop_responder as giop  # noqa: E402
from cdr import Cdr, CdrReader  # noqa: E402

KEY = 'Thing'
TYPE_ID = 'IDL:Test/idlThing:1.0'


def message(kind, body, flags=1):
    return b'GIOP' + bytes([1, 2, flags, kind]) + struct.pack('<I', len(body)) + bytes(body)


def request(request_id, operation, arguments=b'', key=KEY, response=3, flags=1):
    """A GIOP 1.2 request: header, key addressing, no service context, the
    arguments on an 8-octet boundary of the message."""
    c = Cdr()
    c.ulong(request_id)
    c.octet(response)
    c.octets(b'\0\0\0')
    c.short(0)
    c.octet_sequence(key.encode())
    c.string(operation)
    c.ulong(0)
    if arguments:
        while (12 + len(c.data)) % 8:
            c.octet(0)
        c.octets(arguments)
    return message(giop.REQUEST, c.data, flags)


class ResponderTest(unittest.TestCase):
    def start(self, *steps):
        """A responder on the steps (operation, arguments, reply) for the one object."""
        scenario = giop.Scenario()
        scenario.object(KEY, TYPE_ID, 'IDL:CORB/idlBaseInterface:1.0')
        for operation, arguments, reply in steps:
            scenario.expect(KEY, operation, arguments, reply)
        self.out = io.StringIO()
        responder, self.listener = giop.listen(scenario, self.out)
        threading.Thread(target=giop.accept_forever, args=(responder, self.listener), daemon=True).start()
        self.connection = socket.create_connection(('127.0.0.1', responder.port))

    def tearDown(self):
        self.connection.close()
        self.listener.close()

    def reply(self):
        received = giop.receive_message(self.connection)
        self.assertIsNotNone(received)
        return received[7], CdrReader(received, True, giop.HEADER_SIZE)

    def lines(self):
        return [json.loads(line) for line in self.out.getvalue().splitlines()]

    def test_locate_requests_answer_by_key(self):
        self.start()
        for key, status in ((KEY, giop.OBJECT_HERE), ('Other', giop.UNKNOWN_OBJECT)):
            c = Cdr()
            c.ulong(5)
            c.short(0)
            c.octet_sequence(key.encode())
            self.connection.sendall(message(giop.LOCATE_REQUEST, c.data))
            kind, r = self.reply()
            self.assertEqual(kind, giop.LOCATE_REPLY)
            self.assertEqual((r.ulong(), r.ulong()), (5, status))

    def test_type_checks_and_steps(self):
        self.start(('Twice', lambda c: c.ulong(21), lambda c, responder: c.ulong(42)),
                   ('Forget', lambda c: c.ulong(7), None),
                   ('Last', None, None))
        c = Cdr()
        c.string('IDL:CORB/idlBaseInterface:1.0')
        self.connection.sendall(request(1, '_is_a', c.data))
        kind, r = self.reply()
        self.assertEqual((r.ulong(), r.ulong(), r.ulong()), (1, giop.NO_EXCEPTION, 0))
        r.align(8)
        self.assertTrue(r.boolean())

        # A matching request gets its step's reply, a oneway one none, and
        # one that does not match BAD_OPERATION.
        c = Cdr()
        c.ulong(21)
        self.connection.sendall(request(2, 'Twice', c.data))
        kind, r = self.reply()
        self.assertEqual((r.ulong(), r.ulong(), r.ulong()), (2, giop.NO_EXCEPTION, 0))
        self.assertEqual(r.ulong(), 42)
        c = Cdr()
        c.ulong(7)
        self.connection.sendall(request(3, 'Forget', c.data, response=0))
        self.connection.sendall(request(4, 'Twice', c.data))
        kind, r = self.reply()
        self.assertEqual((r.ulong(), r.ulong(), r.ulong()), (4, giop.SYSTEM_EXCEPTION, 0))
        self.assertEqual(r.string(), 'IDL:omg.org/CORBA/BAD_OPERATION:1.0')

        steps = [line for line in self.lines() if 'step' in line]
        self.assertEqual([(s['operation'], s['match'], s['response']) for s in steps],
                         [('Twice', True, True), ('Forget', True, False), ('Twice', False, True)])
        self.assertEqual(steps[2]['expected_operation'], 'Last')

    def test_fragments_make_one_request(self):
        self.start(('Long', lambda c: c.octets(bytes(range(256)) * 8), lambda c, responder: c.ulong(1)))
        whole = request(9, 'Long', bytes(range(256)) * 8)
        body = whole[giop.HEADER_SIZE:]
        cut = 1024  # a multiple of 8, as GIOP 1.2 wants of every fragment but the last
        self.connection.sendall(message(giop.REQUEST, body[:cut], flags=3))
        self.connection.sendall(message(giop.FRAGMENT, struct.pack('<I', 9) + body[cut:]))
        kind, r = self.reply()
        self.assertEqual((r.ulong(), r.ulong()), (9, giop.NO_EXCEPTION))
        self.assertTrue(self.lines()[-1]['match'])

    def test_unreadable_message_is_reported(self):
        self.start()
        self.connection.sendall(b'NOPE' + bytes(8))
        kind, r = self.reply()
        self.assertEqual(kind, giop.MESSAGE_ERROR)
        self.assertIn('not a GIOP message', self.lines()[-1]['error'])


if __name__ == '__main__':
    unittest.main()
