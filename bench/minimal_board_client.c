/* The least a program can do to run a script of board reads: the yardstick
 * bench_board_link times phylab-cli against, process for process.
 *
 *   minimal_board_client DEVICE SCRIPT
 *
 * Opens the board's serial device raw at 460800 baud, 8N1, and runs the
 * script's lines of `rt REG` (an MDIO read at PHY address 0: command word,
 * data register, end word) and `rf REG` (an FPGA register read), REG in hex,
 * one frame per write and one blocking read per reply.  Each result goes to
 * standard output as phylab-cli prints it ("<rt 1> = 796D"), through stdio's
 * buffer.  Anything else in the script is an error.  Exit status 0, or 1 with
 * a message on standard error. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static int board = -1;

static void fail(const char *what) {
  fprintf(stderr, "minimal_board_client: %s\n", what);
  exit(1);
}

static void put32(uint8_t *at, uint32_t v) {
  at[0] = (uint8_t)(v >> 24);
  at[1] = (uint8_t)(v >> 16);
  at[2] = (uint8_t)(v >> 8);
  at[3] = (uint8_t)v;
}

static void write_register(uint32_t address, uint32_t value) {
  uint8_t frame[14] = {0x44};
  put32(frame + 1, address);
  put32(frame + 5, 4);
  frame[9] = 2;
  put32(frame + 10, value);
  if (write(board, frame, sizeof frame) != (ssize_t)sizeof frame) fail("write");
}

static uint32_t read_register(uint32_t address) {
  uint8_t frame[10] = {0x77};
  uint8_t reply[4];
  put32(frame + 1, address);
  put32(frame + 5, 4);
  frame[9] = 2;
  if (write(board, frame, sizeof frame) != (ssize_t)sizeof frame) fail("write");
  /* VMIN 4: the driver ends the read once the whole reply is in. */
  if (read(board, reply, sizeof reply) != (ssize_t)sizeof reply) fail("no reply");
  return (uint32_t)reply[0] << 24 | (uint32_t)reply[1] << 16 | (uint32_t)reply[2] << 8 | reply[3];
}

static uint32_t read_phy_register(uint32_t reg) {
  uint32_t value;
  write_register(3, (1u << 25) | (reg << 16));
  value = read_register(2);
  write_register(3, 0);
  return value;
}

int main(int argc, char **argv) {
  struct termios tio;
  char line[256];
  FILE *script;
  if (argc != 3) fail("usage: minimal_board_client DEVICE SCRIPT");
  board = open(argv[1], O_RDWR | O_NOCTTY);
  if (board < 0) fail("cannot open the device");
  if (tcgetattr(board, &tio) != 0) fail("not a terminal");
  cfmakeraw(&tio);
  cfsetspeed(&tio, B460800);
  tio.c_cc[VMIN] = 4;
  tio.c_cc[VTIME] = 3;
  if (tcsetattr(board, TCSANOW, &tio) != 0) fail("cannot set the line");
  script = fopen(argv[2], "r");
  if (!script) fail("cannot open the script");

  while (fgets(line, sizeof line, script)) {
    char command[8];
    unsigned reg;
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '\0') continue;
    if (sscanf(line, "%7s %x", command, &reg) != 2) fail("a line that is not rt or rf");
    if (strcmp(command, "rt") == 0) {
      printf("<%s> = %X\n", line, (unsigned)(read_phy_register(reg) & 0xFFFF));
    } else if (strcmp(command, "rf") == 0) {
      printf("<%s> = %X\n", line, (unsigned)read_register(reg));
    } else {
      fail("a line that is not rt or rf");
    }
  }
  if (fflush(stdout) != 0) fail("standard output");
  return 0;
}
