// mkicon: turns the program's icon, kept as text in res/icon.txt, into the
// res/mojika.ico that the resource script embeds.
//
//   mkicon SOURCE OUTPUT
//
// The source is plain text, one item a line:
//   # ...                    a comment; blank lines are ignored too
//   colour C NAME            the pixel character C stands for the standard
//                            colour NAME (the names are listed in colours[])
//   transparent C            the pixel character C lets the background show
//   a row of 32 characters   one row of pixels, top row first, 32 rows in all
// Every pixel character has to be declared before the first row that uses it.
//
// The output is one 32 x 32 image with 16 colours and a transparency mask:
// ICONDIR, one ICONDIRENTRY, then a BITMAPINFOHEADER whose height counts the
// colour (XOR) bitmap and the mask (AND) bitmap together, the 16-entry
// palette, the 4-bit colour rows and the 1-bit mask rows, both bottom row
// first and each row padded to 4 bytes. Written byte by byte in little-endian
// order, so the tool needs no platform header and runs on the build machine.
//
// Exit code 0 when the icon was written; 1, with a message on stderr naming
// the source line, when the source is malformed or a file cannot be used.

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const int kSide = 32;
const int kColours = 16;
// A row of 32 pixels at 4 bits is 16 bytes and at 1 bit 4 bytes: both are
// already multiples of 4, so the padding rule adds nothing at this size.
const int kXorRowBytes = (kSide * 4 + 31) / 32 * 4;
const int kAndRowBytes = (kSide + 31) / 32 * 4;
const int kHeaderBytes = 40;
const int kImageBytes =
    kHeaderBytes + kColours * 4 + kSide * kXorRowBytes + kSide * kAndRowBytes;
const int kDirBytes = 6 + 16;

// The standard 16-colour palette in its usual index order, so that index 0
// is black (what a transparent pixel holds) and index 15 white.
struct Colour {
  const char *name;
  uint8_t red, green, blue;
};
const Colour colours[kColours] = {
    {"black", 0x00, 0x00, 0x00},       {"dark-red", 0x80, 0x00, 0x00},
    {"dark-green", 0x00, 0x80, 0x00},  {"dark-yellow", 0x80, 0x80, 0x00},
    {"dark-blue", 0x00, 0x00, 0x80},   {"dark-magenta", 0x80, 0x00, 0x80},
    {"dark-cyan", 0x00, 0x80, 0x80},   {"light-grey", 0xC0, 0xC0, 0xC0},
    {"dark-grey", 0x80, 0x80, 0x80},   {"red", 0xFF, 0x00, 0x00},
    {"green", 0x00, 0xFF, 0x00},       {"yellow", 0xFF, 0xFF, 0x00},
    {"blue", 0x00, 0x00, 0xFF},        {"magenta", 0xFF, 0x00, 0xFF},
    {"cyan", 0x00, 0xFF, 0xFF},        {"white", 0xFF, 0xFF, 0xFF},
};

// What each pixel character means: -1 undeclared, 0-15 a palette index,
// kTransparent the see-through pixel.
const int kUndeclared = -1;
const int kTransparent = kColours;

struct Source {
  int meaning[256];
  int pixels[kSide][kSide];  // palette index or kTransparent, top row first
  int rows;
};

const char *sourceName = "";

void Fail(int line, const char *what, const char *detail) {
  if (line > 0)
    std::fprintf(stderr, "mkicon: %s:%d: %s%s\n", sourceName, line, what, detail);
  else
    std::fprintf(stderr, "mkicon: %s: %s%s\n", sourceName, what, detail);
}

int FindColour(const char *name) {
  for (int i = 0; i < kColours; i++)
    if (std::strcmp(colours[i].name, name) == 0) return i;
  return -1;
}

// Splits a line into at most four words separated by spaces or tabs; returns
// how many there were (four means "too many"). The words point into line.
int SplitWords(char *line, char *words[4]) {
  int count = 0;
  char *p = line;
  while (*p != '\0' && count < 4) {
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '\0') break;
    words[count++] = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') p++;
    if (*p != '\0') *p++ = '\0';
  }
  return count;
}

bool IsBlank(const char *line) {
  for (; *line != '\0'; line++)
    if (*line != ' ' && *line != '\t') return false;
  return true;
}

// Reads one declaration ("colour C NAME" or "transparent C") into source.
bool ReadDeclaration(char *text, int line, Source &source) {
  char *words[4];
  int count = SplitWords(text, words);
  bool isColour = std::strcmp(words[0], "colour") == 0;
  if ((isColour && count != 3) || (!isColour && count != 2)) {
    Fail(line, isColour ? "expected: colour CHARACTER NAME" : "expected: transparent CHARACTER", "");
    return false;
  }
  if (std::strlen(words[1]) != 1 || words[1][0] == '#') {
    Fail(line, "a pixel character is one character other than '#': ", words[1]);
    return false;
  }
  uint8_t c = static_cast<uint8_t>(words[1][0]);
  if (source.meaning[c] != kUndeclared) {
    Fail(line, "pixel character declared twice: ", words[1]);
    return false;
  }
  if (!isColour) {
    for (int m : source.meaning)
      if (m == kTransparent) {
        Fail(line, "a second transparent character: ", words[1]);
        return false;
      }
    source.meaning[c] = kTransparent;
    return true;
  }
  int index = FindColour(words[2]);
  if (index < 0) {
    Fail(line, "not one of the 16 standard colours: ", words[2]);
    return false;
  }
  source.meaning[c] = index;
  return true;
}

bool ReadRow(const char *text, int line, Source &source) {
  size_t length = std::strlen(text);
  if (length != kSide) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "%zu characters, not %d", length, kSide);
    Fail(line, "a pixel row must be 32 characters long; this one has ", detail);
    return false;
  }
  if (source.rows == kSide) {
    Fail(line, "more than 32 pixel rows", "");
    return false;
  }
  for (int x = 0; x < kSide; x++) {
    int meaning = source.meaning[static_cast<uint8_t>(text[x])];
    if (meaning == kUndeclared) {
      char detail[32];
      std::snprintf(detail, sizeof detail, "'%c' in column %d", text[x], x + 1);
      Fail(line, "undeclared pixel character ", detail);
      return false;
    }
    source.pixels[source.rows][x] = meaning;
  }
  source.rows++;
  return true;
}

bool ReadSource(std::FILE *file, Source &source) {
  for (int &m : source.meaning) m = kUndeclared;
  source.rows = 0;
  char text[1024];
  int line = 0;
  while (std::fgets(text, sizeof text, file) != nullptr) {
    line++;
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') text[--length] = '\0';
    else if (!std::feof(file)) {
      Fail(line, "line too long", "");
      return false;
    }
    // Files edited on Windows keep their CRs; they are not pixels.
    if (length > 0 && text[length - 1] == '\r') text[--length] = '\0';
    if (text[0] == '#' || IsBlank(text)) continue;
    bool ok;
    if (std::strncmp(text, "colour ", 7) == 0 || std::strncmp(text, "transparent ", 12) == 0)
      ok = ReadDeclaration(text, line, source);
    else
      ok = ReadRow(text, line, source);
    if (!ok) return false;
  }
  if (std::ferror(file)) {
    Fail(0, "cannot read the file", "");
    return false;
  }
  if (source.rows != kSide) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "%d, not %d", source.rows, kSide);
    Fail(0, "wrong number of pixel rows: ", detail);
    return false;
  }
  return true;
}

// Little-endian writers into a byte buffer that advance the cursor.
void Put8(uint8_t *&p, unsigned value) { *p++ = static_cast<uint8_t>(value); }
void Put16(uint8_t *&p, unsigned value) {
  Put8(p, value & 0xFF);
  Put8(p, (value >> 8) & 0xFF);
}
void Put32(uint8_t *&p, unsigned long value) {
  Put16(p, static_cast<unsigned>(value & 0xFFFF));
  Put16(p, static_cast<unsigned>((value >> 16) & 0xFFFF));
}

// Lays the icon file out in out, which holds kDirBytes + kImageBytes bytes.
void BuildIcon(const Source &source, uint8_t *out) {
  uint8_t *p = out;
  // ICONDIR: reserved, type 1 (icon), one image.
  Put16(p, 0);
  Put16(p, 1);
  Put16(p, 1);
  // ICONDIRENTRY: size, colour count, reserved, planes, bits, bytes, offset.
  Put8(p, kSide);
  Put8(p, kSide);
  Put8(p, kColours);
  Put8(p, 0);
  Put16(p, 1);
  Put16(p, 4);
  Put32(p, kImageBytes);
  Put32(p, kDirBytes);
  // BITMAPINFOHEADER. The height is doubled because the colour bitmap and
  // the mask are stacked in one image; the size counts both.
  Put32(p, kHeaderBytes);
  Put32(p, kSide);
  Put32(p, 2 * kSide);
  Put16(p, 1);
  Put16(p, 4);
  Put32(p, 0);  // BI_RGB
  Put32(p, kSide * kXorRowBytes + kSide * kAndRowBytes);
  Put32(p, 0);
  Put32(p, 0);
  Put32(p, 0);  // every palette entry is used: 2^4
  Put32(p, 0);
  // Palette entries are RGBQUADs: blue, green, red, reserved.
  for (const Colour &c : colours) {
    Put8(p, c.blue);
    Put8(p, c.green);
    Put8(p, c.red);
    Put8(p, 0);
  }
  // Colour rows, bottom row first, the left pixel in the high nibble. A
  // transparent pixel is black here: the screen shows background AND 1
  // XOR 0, the background unchanged.
  for (int y = kSide - 1; y >= 0; y--) {
    uint8_t *row = p;
    for (int x = 0; x < kSide; x += 2) {
      int left = source.pixels[y][x], right = source.pixels[y][x + 1];
      unsigned high = left == kTransparent ? 0u : static_cast<unsigned>(left);
      unsigned low = right == kTransparent ? 0u : static_cast<unsigned>(right);
      Put8(p, high << 4 | low);
    }
    while (p - row < kXorRowBytes) Put8(p, 0);
  }
  // Mask rows, bottom row first, the left pixel in the top bit: 1 where the
  // background shows through, 0 where the colour is drawn.
  for (int y = kSide - 1; y >= 0; y--) {
    uint8_t *row = p;
    for (int x = 0; x < kSide; x += 8) {
      unsigned bits = 0;
      for (int i = 0; i < 8; i++)
        if (source.pixels[y][x + i] == kTransparent) bits |= 0x80u >> i;
      Put8(p, bits);
    }
    while (p - row < kAndRowBytes) Put8(p, 0);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkicon SOURCE OUTPUT\n");
    return 1;
  }
  sourceName = argv[1];
  std::FILE *in = std::fopen(argv[1], "r");
  if (in == nullptr) {
    Fail(0, "cannot open the file", "");
    return 1;
  }
  static Source source;
  bool ok = ReadSource(in, source);
  std::fclose(in);
  if (!ok) return 1;

  static uint8_t icon[kDirBytes + kImageBytes];
  BuildIcon(source, icon);
  // Nothing is written until the source has been read whole, so a bad source
  // never leaves a half-made icon behind.
  std::FILE *out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "mkicon: %s: cannot create the file\n", argv[2]);
    return 1;
  }
  bool written = std::fwrite(icon, 1, sizeof icon, out) == sizeof icon;
  if (std::fclose(out) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "mkicon: %s: cannot write the file\n", argv[2]);
    return 1;
  }
  return 0;
}
