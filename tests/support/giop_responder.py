#!/usr/bin/env python3
"""A GIOP 1.2 server for the tests that checks the bytes our stubs send
without our IDL compiler, and answers with bytes built from the interface
tables. Standard library only.

    giop_responder.py SCENARIO_FILE SCENARIO_NAME

The scenario file is a Python module with a dictionary SCENARIOS from names
to functions; the named function fills a Scenario: the objects the
responder serves (object key and repository ids) and the requests expected
in order, each with its argument bytes and its reply. The responder listens
on a free port of 127.0.0.1, prints "READY <port>", and then prints one JSON
line per message it handles:

    {"step": 3, "key": ..., "operation": ..., "match": true, "response": true, ...}
        a request of the scenario, compared with step 3 ("response": whether
        the sender awaits a reply; oneway requests get none); a request that
        does not match (or comes after the last step) is answered with the
        system exception BAD_OPERATION and shows what was expected;
    {"is_a": ..., "key": ..., "answer": true}    a type check;
    {"locate": ..., "answer": 1}                 a locate request;
    {"error": ...}                               a message it could not read.

It answers LocateRequest, _is_a and _non_existent for every object of the
scenario by itself. Requests without a response (oneway) get no reply.
"""
import importlib.util
import json
import os
import socket
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdr import Cdr, CdrReader  # noqa: E402

REQUEST, REPLY, CANCEL_REQUEST, LOCATE_REQUEST, LOCATE_REPLY, CLOSE_CONNECTION, MESSAGE_ERROR, FRAGMENT = range(8)
NO_EXCEPTION, USER_EXCEPTION, SYSTEM_EXCEPTION = 0, 1, 2
UNKNOWN_OBJECT, OBJECT_HERE = 0, 1
COMPLETED_NO = 1
HEADER_SIZE = 12


class Step:
    def __init__(self, key, operation, arguments, status, reply):
        self.key = key
        self.operation = operation
        self.arguments = arguments
        self.status = status
        self.reply = reply


class Scenario:
    """What a scenario function fills in."""

    def __init__(self):
        self.objects = {}
        self.steps = []

    def object(self, key, *repository_ids):
        """An object the responder serves: its key and the repository ids
        _is_a agrees to (the first is its type, given in references)."""
        self.objects[key] = list(repository_ids)

    def expect(self, key, operation, arguments=None, reply=None, status=NO_EXCEPTION):
        """The next request: arguments(cdr) writes the argument bytes it must
        carry, reply(cdr, responder) the body of the answer with the status
        (NO_EXCEPTION, USER_EXCEPTION or SYSTEM_EXCEPTION)."""
        self.steps.append(Step(key, operation, arguments, status, reply))


def system_exception(c, name, minor=0, completed=COMPLETED_NO):
    c.string('IDL:omg.org/CORBA/%s:1.0' % name)
    c.ulong(minor)
    c.ulong(completed)


class Responder:
    def __init__(self, scenario, port, out=None):
        self.scenario = scenario
        self.port = port
        self.out = out if out is not None else sys.stdout
        self.next_step = 0
        self.lock = threading.Lock()

    def reference(self, c, key):
        """Writes a reference to one of the responder's objects."""
        c.reference(self.scenario.objects[key][0], '127.0.0.1', self.port, key.encode())

    def log(self, record):
        with self.lock:
            print(json.dumps(record, sort_keys=True), file=self.out, flush=True)

    # -- messages ------------------------------------------------------

    def serve(self, connection):
        with connection:
            try:
                while self.handle(connection):
                    pass
            except (ConnectionError, OSError):
                pass
            except Exception as error:  # a message the responder cannot read
                self.log({'error': '%s: %s' % (type(error).__name__, error)})
                send_message(connection, MESSAGE_ERROR, b'')

    def handle(self, connection):
        message = receive_message(connection)
        if message is None:
            return False
        major, minor, flags, kind = message[4], message[5], message[6], message[7]
        little = bool(flags & 1)
        if (major, minor) != (1, 2):
            raise ValueError('GIOP %d.%d; this responder speaks 1.2 only' % (major, minor))
        while flags & 2:  # more fragments follow: their data continue the body
            fragment = receive_message(connection)
            if fragment is None or fragment[7] != FRAGMENT:
                raise ValueError('a fragmented message without its fragments')
            flags = fragment[6]
            message += fragment[HEADER_SIZE + 4:]
        if kind == REQUEST:
            self.request(connection, message, little)
        elif kind == LOCATE_REQUEST:
            self.locate(connection, message, little)
        elif kind == CLOSE_CONNECTION:
            return False
        elif kind != CANCEL_REQUEST:
            raise ValueError('unexpected message type %d' % kind)
        return True

    def locate(self, connection, message, little):
        r = CdrReader(message, little, HEADER_SIZE)
        request_id = r.ulong()
        key = target_key(r)
        status = OBJECT_HERE if key in self.scenario.objects else UNKNOWN_OBJECT
        self.log({'locate': key, 'answer': status})
        body = Cdr()
        body.ulong(request_id)
        body.ulong(status)
        send_message(connection, LOCATE_REPLY, body.data)

    def request(self, connection, message, little):
        r = CdrReader(message, little, HEADER_SIZE)
        request_id = r.ulong()
        response_flags = r.octet()
        r.octets(3)
        key = target_key(r)
        operation = r.string()
        for _ in range(r.ulong()):  # service contexts
            r.ulong()
            r.octet_sequence()
        if r.position < len(message):
            r.align(8)
        arguments = r.rest()

        status, body = self.answer(key, operation, arguments, little, bool(response_flags))
        if response_flags:
            send_reply(connection, request_id, status, body)

    def answer(self, key, operation, arguments, little, response_expected=True):
        """The reply status and body for a request."""
        body = Cdr()
        if key not in self.scenario.objects:
            system_exception(body, 'OBJECT_NOT_EXIST')
            self.log({'key': key, 'operation': operation, 'unknown_object': True})
            return SYSTEM_EXCEPTION, body.data
        if operation == '_is_a':
            repository_id = CdrReader(arguments, little).string()
            answer = repository_id in self.scenario.objects[key]
            self.log({'is_a': repository_id, 'key': key, 'answer': answer})
            body.boolean(answer)
            return NO_EXCEPTION, body.data
        if operation in ('_non_existent', '_not_existent'):
            body.boolean(False)
            return NO_EXCEPTION, body.data

        with self.lock:
            index = self.next_step
            self.next_step += 1
        step = self.scenario.steps[index] if index < len(self.scenario.steps) else None
        expected = Cdr(little)
        if step is not None and step.arguments is not None:
            step.arguments(expected)
        match = (step is not None and step.key == key and step.operation == operation
                 and expected.matches(arguments))
        self.log({
            'step': index, 'key': key, 'operation': operation, 'arguments': arguments.hex(), 'match': match,
            'response': response_expected,
            'expected_key': step.key if step else None,
            'expected_operation': step.operation if step else None,
            'expected_arguments': bytes(expected.data).hex() if step else None,
        })
        if not match:
            system_exception(body, 'BAD_OPERATION')
            return SYSTEM_EXCEPTION, body.data
        if step.reply is not None:
            step.reply(body, self)
        return step.status, body.data


def target_key(r):
    """The object key of a GIOP 1.2 target address (key addressing)."""
    disposition = r.short()
    if disposition != 0:
        raise ValueError('target address disposition %d; only object keys are served' % disposition)
    return r.octet_sequence().decode('latin-1')


def receive_exactly(connection, count):
    data = bytearray()
    while len(data) < count:
        chunk = connection.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


def receive_message(connection):
    """One GIOP message (header and body), or None at the end."""
    header = receive_exactly(connection, HEADER_SIZE)
    if header is None:
        return None
    if header[:4] != b'GIOP':
        raise ValueError('not a GIOP message: %s' % header.hex())
    size = struct.unpack_from('<I' if header[6] & 1 else '>I', header, 8)[0]
    body = receive_exactly(connection, size)
    if body is None:
        return None
    return header + body


def send_message(connection, kind, body):
    header = b'GIOP' + bytes([1, 2, 1, kind]) + struct.pack('<I', len(body))
    connection.sendall(header + bytes(body))


def send_reply(connection, request_id, status, body):
    """A GIOP 1.2 reply: request id, status, no service context, and the
    body on an 8-octet boundary of the message (offset 24)."""
    c = Cdr()
    c.ulong(request_id)
    c.ulong(status)
    c.ulong(0)
    if body:
        while (HEADER_SIZE + len(c.data)) % 8:
            c.octet(0)
        c.octets(body)
    send_message(connection, REPLY, c.data)


def load_scenario(path, name):
    spec = importlib.util.spec_from_file_location('scenarios', path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    scenario = Scenario()
    module.SCENARIOS[name](scenario)
    return scenario


def listen(scenario, out=None):
    """A responder of the scenario on a free port of 127.0.0.1 and its
    listening socket."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(('127.0.0.1', 0))
    listener.listen()
    return Responder(scenario, listener.getsockname()[1], out), listener


def accept_forever(responder, listener):
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=responder.serve, args=(connection,), daemon=True).start()


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: giop_responder.py SCENARIO_FILE SCENARIO_NAME')
    responder, listener = listen(load_scenario(sys.argv[1], sys.argv[2]))
    print('READY %d' % responder.port, flush=True)
    accept_forever(responder, listener)


if __name__ == '__main__':
    main()
