// The root filesystem's /init. There is no serial driver, so it speaks through the kernel's log.

#include <fcntl.h>
#include <unistd.h>

int main() {
  constexpr char line[] = "init: hello from user space\n";
  if (write(open("/dev/kmsg", O_WRONLY), line, sizeof line - 1) < 0) return 1;
  for (;;) pause();
}
