"""boot.py IMAGE_FILE: boots the image under QEMU, and passes once Linux is in user space.

QEMU has no such SoC, but with enough RAM its plainest machine has memory where the registers
would be. Two bytes of it are preset, and a watchpoint on the UART yields each character.
"""

import signal
import socket
import subprocess
import sys

TIME_LIMIT = 120  # seconds

MILESTONES = [
    "Quenrik kernel loader for AR7XXX/AR9XXX\n",
    "Decompressing kernel... done!\n",
    "Starting kernel at 80060000...\n",
    "Linux version 6.1",
    "init: hello from user space",
]

TRANSMIT_HOLDING = 0xB8020000
PRESETS = {
    0x18020017: 0x60,  # line status: the transmitter is idle
    0x18060093: 0xB1,  # the chip's revision
}


def qemu_command(image_file, stub_descriptor):
    command = "qemu-system-mips -M mipssim -cpu 24Kc -m 448M -nodefaults -display none -S".split()
    command += ["-kernel", image_file]
    command += ["-chardev", f"socket,id=stub,fd={stub_descriptor}", "-gdb", "chardev:stub"]
    for address, value in PRESETS.items():
        command += ["-device", f"loader,addr={address:#x},data={value:#x},data-len=1"]
    return command


def ask(stub, request):
    """One exchange in the debugger stub's protocol: $text#checksum, acknowledged by a +."""
    stub.sendall(f"+${request}#{sum(request.encode()) % 256:02x}".encode())
    reply = b""
    while reply[-3:-2] != b"#":
        received = stub.recv(4096)
        if not received:
            raise ConnectionError("QEMU has quit")
        reply += received
    return reply[reply.index(b"$") + 1 : -3].decode()


def next_character(stub):
    # The watchpoint stops the CPU before the store, and has to be out of the way for it.
    ask(stub, f"Z2,{TRANSMIT_HOLDING:x},4")
    ask(stub, "c")
    ask(stub, f"z2,{TRANSMIT_HOLDING:x},4")
    ask(stub, "s")
    return chr(int(ask(stub, f"m{TRANSMIT_HOLDING:x},4"), 16) & 0xFF)


def show_console_until(milestone, stub):
    text = ""
    while not text.endswith(milestone):
        text += next_character(stub)
        print(text[-1], end="", flush=True)


def give_up(number, _frame):
    raise TimeoutError("timed out" if number == signal.SIGALRM else "terminated")


def main(image_file):
    signal.signal(signal.SIGALRM, give_up)
    signal.signal(signal.SIGTERM, give_up)
    stub, qemu_end = socket.socketpair()
    with qemu_end:
        descriptor = qemu_end.fileno()
        qemu = subprocess.Popen(qemu_command(image_file, descriptor), pass_fds=[descriptor])
    try:
        signal.alarm(TIME_LIMIT)
        for milestone in MILESTONES:
            show_console_until(milestone, stub)
    except OSError as error:
        sys.exit(f"\nFAILED while waiting for {milestone!r}: {error}")
    finally:
        qemu.kill()
        qemu.wait()
    print("\nPASSED: Linux reached user space")


if __name__ == "__main__":
    main(sys.argv[1])
