// The compressed kernel. image/assemble names the file.

        .section .payload, "a"
        .incbin PAYLOAD_FILE
