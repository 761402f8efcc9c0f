#!/usr/bin/python3
"""A real SMTP server for the delivery tests: Debian's aiosmtpd on 127.0.0.1, as it comes (its
own AUTH LOGIN prompts and replies), AUTH required before MAIL FROM. Every message received is
stored in SPOOL_DIR as N.eml (the data as received, dot-stuffing undone by the server) and N.env
(envelope: the sender on the first line, then one recipient per line, then the MAIL FROM
parameters, "-" when none); N.env is written last, so its presence means the message is
complete. Prints "ready" once it accepts connections and runs until its standard input closes or
it is terminated.

usage: smtp_test_server.py PORT SPOOL_DIR USER PASSWORD [MODE [CERTIFICATE_DIR [NAME]]]

MODE:
  plain     no TLS; AUTH is offered in the clear (the default)
  starttls  STARTTLS offered; AUTH only after it (auth_require_tls)
  tls       TLS from the first byte
With TLS the server presents CERTIFICATE_DIR/NAME.pem and NAME.key (NAME "server" unless given),
as made by make_test_certificates.sh.
"""
import logging
import os
import signal
import ssl
import sys
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


class Spool:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            base = os.path.join(self.folder, str(self.count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        lines = [envelope.mail_from] + list(envelope.rcpt_tos)
        lines.append(" ".join(envelope.mail_options) or "-")
        with open(base + ".env.tmp", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(base + ".env.tmp", base + ".env")
        return "250 Message accepted for delivery"


class Authenticator:
    def __init__(self, user, password):
        self.user = user.encode()
        self.password = password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (mechanism == "LOGIN" and auth_data.login == self.user
              and auth_data.password == self.password)
        # handled=False: the server answers a refusal itself (535).
        return AuthResult(success=ok, handled=False)


def main(argv):
    if len(argv) < 5 or len(argv) > 8:
        print(__doc__, file=sys.stderr)
        return 2
    port, spool, user, password = int(argv[1]), argv[2], argv[3], argv[4]
    mode = argv[5] if len(argv) > 5 else "plain"
    if mode not in ("plain", "starttls", "tls"):
        print(__doc__, file=sys.stderr)
        return 2
    context = None
    if mode != "plain":
        folder, name = argv[6], argv[7] if len(argv) > 7 else "server"
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(os.path.join(folder, name + ".pem"),
                                os.path.join(folder, name + ".key"))
    # AUTH without TLS is what the plain mode wants; keep the server's warnings about it quiet.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    logging.getLogger("asyncio").setLevel(logging.CRITICAL)
    controller = Controller(
        Spool(spool), hostname="127.0.0.1", port=port, server_hostname="mail.test.example",
        ssl_context=context if mode == "tls" else None,
        tls_context=context if mode == "starttls" else None,
        authenticator=Authenticator(user, password),
        # With TLS from the first byte aiosmtpd does not know the connection is encrypted, so
        # only STARTTLS can require it before AUTH.
        auth_required=True, auth_require_tls=mode == "starttls")
    controller.start()
    print("ready", flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    stop.wait()
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
