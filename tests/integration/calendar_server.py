#!/usr/bin/python3
"""An HTTPS server of calendar feeds that misbehave on purpose, on 127.0.0.1.

  calendar_server.py PORT CERT KEY   (PORT 0: any free port)

Paths: /private-TOKEN/basic.ics (a small feed), /missing.ics (404), /big-length.ics (11 MB with a
Content-Length), /big-chunked.ics (11 MB chunked, no length), /to-https.ics (302 to the feed),
/to-http.ics (302 to http://), /slow.ics (headers, then a byte a second), /loop-N.ics (302 to
/loop-N+1.ics). Prints "ready PORT" once listening and runs until SIGTERM.
"""
import http.server
import signal
import ssl
import sys
import time

FEED = (
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Onvela tests//EN\r\n"
    "BEGIN:VEVENT\r\nUID:weekly@onvela.test\r\nDTSTAMP:20270101T000000Z\r\n"
    "DTSTART:20270104T090000Z\r\nDTEND:20270104T093000Z\r\nSUMMARY:Caf\u00e9 stand-up\r\n"
    "URL:https://meet.google.com/abc-defg-hij\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"
).encode()
BIG = 11 * 1024 * 1024
CHUNK = b"X" * 65536


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, status, length=None, **headers):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name.replace("_", "-"), value)
        if length is None:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def moved(self, to):
        self.head(302, 0, Location=to)

    def do_GET(self):
        host = self.headers.get("Host", "")
        path = self.path.split("?")[0]
        try:
            if path.startswith("/private-") and path.endswith("/basic.ics"):
                self.head(200, len(FEED), Content_Type="text/calendar; charset=utf-8")
                self.wfile.write(FEED)
            elif path == "/big-length.ics":
                self.head(200, BIG, Content_Type="text/calendar")
                for _ in range(BIG // len(CHUNK)):
                    self.wfile.write(CHUNK)
            elif path == "/big-chunked.ics":
                self.head(200, None, Content_Type="text/calendar")
                for _ in range(BIG // len(CHUNK)):
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(CHUNK), CHUNK))
                self.wfile.write(b"0\r\n\r\n")
            elif path == "/to-https.ics":
                self.moved("https://%s/private-moved/basic.ics" % host)
            elif path == "/to-http.ics":
                self.moved("http://%s/private-moved/basic.ics" % host)
            elif path.startswith("/loop-"):
                self.moved("/loop-%d.ics" % (int(path[6:].split(".")[0]) + 1))
            elif path == "/slow.ics":
                self.head(200, 1000, Content_Type="text/calendar")
                for _ in range(1000):
                    self.wfile.write(b"B")
                    self.wfile.flush()
                    time.sleep(1)
            else:
                self.head(404, 0)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True


def main():
    port, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
