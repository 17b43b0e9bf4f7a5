"""Runs the handler host double and Mastrel, stamps their lines on one
monotonic clock, closes the window once the host has its report and prints
the figures (see scripts/perf-handler)."""
import argparse
import ctypes
import os
import re
import selectors
import subprocess
import sys
import time


def close_window(title_part):
    """Sends WM_DELETE_WINDOW to the top-level window whose name holds
    title_part, as a window manager's close button does."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        return False
    root = x11.XDefaultRootWindow(display)
    parent = ctypes.c_ulong()
    rootret = ctypes.c_ulong()
    children = ctypes.POINTER(ctypes.c_ulong)()
    count = ctypes.c_uint()
    x11.XQueryTree(display, root, ctypes.byref(rootret), ctypes.byref(parent),
                   ctypes.byref(children), ctypes.byref(count))
    protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]

    sent = False
    for i in range(count.value):
        name = ctypes.c_char_p()
        if x11.XFetchName(display, children[i], ctypes.byref(name)) and name.value and \
                (not title_part or title_part in name.value.decode(errors="replace")):
            event = ClientMessage()
            event.type = 33  # ClientMessage
            event.window = children[i]
            event.message_type = protocols
            event.format = 32
            event.data[0] = delete
            event.data[1] = 0  # CurrentTime
            x11.XSendEvent(display, children[i], 0, 0, ctypes.byref(event))
            sent = True
    x11.XFlush(display)
    return sent


def word(text):
    """A path or port: neither empty nor an option."""
    if not text or text.startswith("-"):
        raise argparse.ArgumentTypeError(f"'{text}' is not a path or port")
    return text


def main():
    parser = argparse.ArgumentParser(
        prog="scripts/perf_handler.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("build", type=word, help="the build folder")
    parser.add_argument("folder", type=word, help="the program folder the kit wrote")
    parser.add_argument("tcp_port", type=word, help="the host's loopback TCP port")
    args = parser.parse_args()
    build, folder, tcp_port = args.build, args.folder, args.tcp_port
    host = subprocess.Popen(
        [f"{build}/sim/handler/mastrel-handler-host", "--port", tcp_port, "--wait", "60",
         "--time-out-after", "240"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    time.sleep(0.3)
    env = dict(os.environ, MASTREL_HOME=folder, MASTREL_SIM=f"{folder}/rig-perf.ini",
               MASTREL_UI_STALL_REPORT="1", MASTREL_DEBUG="stderr")
    tool = subprocess.Popen([f"{build}/Mastrel"], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    selector = selectors.DefaultSelector()
    selector.register(host.stdout, selectors.EVENT_READ, "host")
    selector.register(tool.stderr, selectors.EVENT_READ, "tool")
    partial = {"host": b"", "tool": b""}
    sent_at = first_port_at = None
    stall = whole = None
    host_lines = []
    closing_asked = False
    deadline = time.monotonic() + 300
    open_streams = 2
    while open_streams and time.monotonic() < deadline:
        for key, _ in selector.select(timeout=1.0):
            chunk = os.read(key.fileobj.fileno(), 65536)
            now = time.monotonic()
            if not chunk:
                selector.unregister(key.fileobj)
                open_streams -= 1
                continue
            lines = (partial[key.data] + chunk).split(b"\n")
            partial[key.data] = lines.pop()
            for line in lines:
                text = line.decode(errors="replace")
                if key.data == "host":
                    host_lines.append(text)
                    if sent_at is None and text.startswith('handler-host: sent "@START_TEST'):
                        sent_at = now
                elif first_port_at is None and "[AUTO_BUILD_THREAD]: Port" in text:
                    first_port_at = now
                else:
                    m = re.search(r"longest stall of the window's thread: (\d+) ms", text)
                    if m:
                        whole = int(m.group(1))
                    m = re.search(r"thread during a scan or run: (\d+) ms", text)
                    if m:
                        stall = int(m.group(1))
        if host.poll() is not None and not closing_asked:
            closing_asked = True
            time.sleep(0.5)
            if not close_window(""):
                print("perf-handler: no Mastrel window to close", file=sys.stderr)
            print(f"perf-handler: the host ended ({host.returncode}); the window is asked to close",
                  file=sys.stderr)
    try:
        status = tool.wait(timeout=30)
    except subprocess.TimeoutExpired:
        tool.terminate()
        status = f"none (it did not end; terminated)"
        host.kill()
    for line in host_lines:
        print(line)
    start = "?" if sent_at is None or first_port_at is None else \
        f"{(first_port_at - sent_at) * 1000:.1f}"
    print(f"perf-handler: @START_TEST to the first port's start: {start} ms")
    print(f"perf-handler: longest stall of the window's thread during the scan and run: {stall} ms "
          "(aim at most 16 ms)")
    print(f"perf-handler: ... over the window's whole life: {whole} ms (its first frames "
          "included)")
    print(f"perf-handler: host exit {host.returncode}, Mastrel exit {status}")
    return 0 if host.returncode == 0 and stall is not None else 1


if __name__ == "__main__":
    sys.exit(main())
