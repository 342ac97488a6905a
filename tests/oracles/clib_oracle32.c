/* The 32-bit C library as an oracle: built with gcc -m32 (int and long of 32
 * bits, as in scripts), it answers one request a line on standard input with
 * one line on standard output. Texts travel hex-encoded.
 *
 *   strtol BASE TEXT    -> VALUE END RANGE   (END: bytes converted)
 *   strtoul BASE TEXT   -> VALUE END RANGE
 *   atoi TEXT | atol TEXT -> VALUE
 *   strtod TEXT         -> BITS END          (BITS: the double's 64 bits, hex)
 *   sscanf FORMAT TEXT  -> RESULT HEX HEX ... (ten 32-byte destinations)
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { DESTINATIONS = 10, DESTINATION_SIZE = 64, SHOWN = 32 };

static int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

/* Decodes a hex field in place ("-" is the empty text). */
static char *decode(char *field) {
  size_t n = 0, i;
  if (strcmp(field, "-") == 0) {
    field[0] = 0;
    return field;
  }
  for (i = 0; field[i] && field[i + 1]; i += 2)
    field[n++] = (char)(hex_value(field[i]) * 16 + hex_value(field[i + 1]));
  field[n] = 0;
  return field;
}

int main(void) {
  static char line[65536];
  while (fgets(line, sizeof line, stdin)) {
    char *command = strtok(line, " \n");
    if (!command) continue;
    if (strcmp(command, "strtol") == 0 || strcmp(command, "strtoul") == 0) {
      int base = atoi(strtok(NULL, " \n"));
      char *text = decode(strtok(NULL, " \n"));
      char *end;
      errno = 0;
      if (strcmp(command, "strtoul") == 0) {
        unsigned long value = strtoul(text, &end, base);
        printf("%lu %d %d\n", value, (int)(end - text), errno == ERANGE);
      } else {
        long value = strtol(text, &end, base);
        printf("%ld %d %d\n", value, (int)(end - text), errno == ERANGE);
      }
    } else if (strcmp(command, "atoi") == 0) {
      printf("%d\n", atoi(decode(strtok(NULL, " \n"))));
    } else if (strcmp(command, "atol") == 0) {
      printf("%ld\n", atol(decode(strtok(NULL, " \n"))));
    } else if (strcmp(command, "strtod") == 0) {
      char *text = decode(strtok(NULL, " \n"));
      char *end;
      double value = strtod(text, &end);
      unsigned long long bits;
      memcpy(&bits, &value, sizeof bits);
      printf("%016llx %d\n", bits, (int)(end - text));
    } else if (strcmp(command, "sscanf") == 0) {
      static unsigned char buffers[DESTINATIONS][DESTINATION_SIZE];
      char *format = decode(strtok(NULL, " \n"));
      char *text = decode(strtok(NULL, " \n"));
      int result, i, j;
      memset(buffers, 0, sizeof buffers);
      result = sscanf(text, format, buffers[0], buffers[1], buffers[2], buffers[3], buffers[4],
                      buffers[5], buffers[6], buffers[7], buffers[8], buffers[9]);
      printf("%d", result);
      for (i = 0; i < DESTINATIONS; i++) {
        printf(" ");
        for (j = 0; j < SHOWN; j++) printf("%02x", buffers[i][j]);
      }
      printf("\n");
    } else {
      printf("?\n");
    }
    fflush(stdout);
  }
  return 0;
}
