// mkicon: turns the program's icon, kept as text in res/, into the
// res/mojika.ico that the resource script embeds.
//
//   mkicon SOURCE... OUTPUT
//
// Each source is one image of the icon, in the order given. It is plain
// text, one item a line:
//   # ...                    a comment; blank lines are ignored too
//   size N                   the image is N x N pixels (1 to 256; 32 when
//                            not given); before the first row
//   colour C NAME            the pixel character C stands for the standard
//                            colour NAME (the names are listed in colours[])
//   colour C #RRGGBB[AA]     or for any colour, opaque or with its opacity
//   transparent C            the pixel character C lets the background show
//   a row of N characters    one row of pixels, top row first, N rows in all
// Every pixel character has to be declared before the first row that uses it.
//
// An image whose colours are all standard ones is written with 16 colours,
// as the oldest shells draw it; one with any #colour in full colour with an
// alpha channel (32 bits a pixel), as Windows XP and later draw it. Each has
// a transparency mask. The file: ICONDIR, one ICONDIRENTRY an image, then
// each image: a BITMAPINFOHEADER whose height counts the colour (XOR)
// bitmap and the mask (AND) bitmap together, the 16-entry palette (16
// colours only), the colour rows and the 1-bit mask rows, both bottom row
// first and each row padded to 4 bytes. Written byte by byte in
// little-endian order, so the tool needs no platform header and runs on the
// build machine.
//
// Exit code 0 when the icon was written; 1, with a message on stderr naming
// the source line, when a source is malformed or a file cannot be used.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int kDefaultSide = 32;
const int kMaxSide = 256;
const int kMaxImages = 16;
const int kColours = 16;
const int kHeaderBytes = 40;
const int kDirHeaderBytes = 6;
const int kDirEntryBytes = 16;

// The standard 16-colour palette in its usual index order, so that index 0
// is black (what a transparent pixel holds) and index 15 white.
struct Colour {
    const char *name;
    uint8_t red, green, blue;
};
const Colour colours[kColours] = {
    {"black", 0x00, 0x00, 0x00},       {"dark-red", 0x80, 0x00, 0x00},   {"dark-green", 0x00, 0x80, 0x00},
    {"dark-yellow", 0x80, 0x80, 0x00}, {"dark-blue", 0x00, 0x00, 0x80},  {"dark-magenta", 0x80, 0x00, 0x80},
    {"dark-cyan", 0x00, 0x80, 0x80},   {"light-grey", 0xC0, 0xC0, 0xC0}, {"dark-grey", 0x80, 0x80, 0x80},
    {"red", 0xFF, 0x00, 0x00},         {"green", 0x00, 0xFF, 0x00},      {"yellow", 0xFF, 0xFF, 0x00},
    {"blue", 0x00, 0x00, 0xFF},        {"magenta", 0xFF, 0x00, 0xFF},    {"cyan", 0x00, 0xFF, 0xFF},
    {"white", 0xFF, 0xFF, 0xFF},
};

// What a pixel character means. A standard colour keeps its palette index
// for the 16-colour form; every meaning has its RGBA for full colour.
struct Meaning {
    bool declared;
    bool transparent;
    int index;  // 0-15, or -1 for a #colour
    uint8_t red, green, blue, alpha;
};

struct Source {
    Meaning meaning[256];
    int side;
    bool sideGiven;
    bool fullColour;              // a #colour was declared
    std::vector<uint8_t> pixels;  // pixel characters, side x side, top row first
    int rows;
};

const char *sourceName = "";

void Fail(int line, const char *what, const char *detail)
{
    if (line > 0)
        std::fprintf(stderr, "mkicon: %s:%d: %s%s\n", sourceName, line, what, detail);
    else
        std::fprintf(stderr, "mkicon: %s: %s%s\n", sourceName, what, detail);
}

int FindColour(const char *name)
{
    for (int i = 0; i < kColours; i++)
        if (std::strcmp(colours[i].name, name) == 0)
            return i;
    return -1;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "#RRGGBB" or "#RRGGBBAA" into m; false for anything else.
bool ReadHexColour(const char *text, Meaning &m)
{
    size_t length = std::strlen(text);
    if (length != 7 && length != 9)
        return false;
    uint8_t bytes[4] = {0, 0, 0, 0xFF};
    for (size_t i = 1; i < length; i += 2) {
        int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i / 2] = static_cast<uint8_t>(high << 4 | low);
    }
    m.index = -1;
    m.red = bytes[0];
    m.green = bytes[1];
    m.blue = bytes[2];
    m.alpha = bytes[3];
    return true;
}

// Splits a line into at most four words separated by spaces or tabs; returns
// how many there were (four means "too many"). The words point into line.
int SplitWords(char *line, char *words[4])
{
    int count = 0;
    char *p = line;
    while (*p != '\0' && count < 4) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '\0')
            break;
        words[count++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\t')
            p++;
        if (*p != '\0')
            *p++ = '\0';
    }
    return count;
}

bool IsBlank(const char *line)
{
    for (; *line != '\0'; line++)
        if (*line != ' ' && *line != '\t')
            return false;
    return true;
}

// Reads "size N" into source.
bool ReadSize(char *text, int line, Source &source)
{
    char *words[4];
    int count = SplitWords(text, words);
    char *end = nullptr;
    long side = count == 2 ? std::strtol(words[1], &end, 10) : 0;
    if (count != 2 || end == words[1] || *end != '\0' || side < 1 || side > kMaxSide) {
        Fail(line, "expected: size N, with N from 1 to 256", "");
        return false;
    }
    if (source.sideGiven || source.rows > 0) {
        Fail(line, "the size is given once, before the first pixel row", "");
        return false;
    }
    source.side = static_cast<int>(side);
    source.sideGiven = true;
    return true;
}

// Reads one declaration ("colour C NAME", "colour C #RRGGBB[AA]" or
// "transparent C") into source.
bool ReadDeclaration(char *text, int line, Source &source)
{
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
    Meaning &m = source.meaning[static_cast<uint8_t>(words[1][0])];
    if (m.declared) {
        Fail(line, "pixel character declared twice: ", words[1]);
        return false;
    }
    if (!isColour) {
        for (const Meaning &other : source.meaning)
            if (other.declared && other.transparent) {
                Fail(line, "a second transparent character: ", words[1]);
                return false;
            }
        m.declared = true;
        m.transparent = true;
        m.index = 0;
        return true;
    }
    if (words[2][0] == '#') {
        if (!ReadHexColour(words[2], m)) {
            Fail(line, "not a colour #RRGGBB or #RRGGBBAA: ", words[2]);
            return false;
        }
        source.fullColour = true;
    } else {
        int index = FindColour(words[2]);
        if (index < 0) {
            Fail(line, "not one of the 16 standard colours: ", words[2]);
            return false;
        }
        m.index = index;
        m.red = colours[index].red;
        m.green = colours[index].green;
        m.blue = colours[index].blue;
        m.alpha = 0xFF;
    }
    m.declared = true;
    return true;
}

bool ReadRow(const char *text, int line, Source &source)
{
    size_t length = std::strlen(text);
    int side = source.side;
    if (length != static_cast<size_t>(side)) {
        char what[64], detail[64];
        std::snprintf(what, sizeof what, "a pixel row must be %d characters long; this one has ", side);
        std::snprintf(detail, sizeof detail, "%zu characters, not %d", length, side);
        Fail(line, what, detail);
        return false;
    }
    if (source.rows == side) {
        char what[64];
        std::snprintf(what, sizeof what, "more than %d pixel rows", side);
        Fail(line, what, "");
        return false;
    }
    if (source.rows == 0)
        source.pixels.assign(static_cast<size_t>(side * side), 0);
    for (int x = 0; x < side; x++) {
        uint8_t c = static_cast<uint8_t>(text[x]);
        if (!source.meaning[c].declared) {
            char detail[32];
            std::snprintf(detail, sizeof detail, "'%c' in column %d", text[x], x + 1);
            Fail(line, "undeclared pixel character ", detail);
            return false;
        }
        source.pixels[static_cast<size_t>(source.rows * side + x)] = c;
    }
    source.rows++;
    return true;
}

bool StartsWord(const char *text, const char *word)
{
    size_t n = std::strlen(word);
    return std::strncmp(text, word, n) == 0 && (text[n] == ' ' || text[n] == '\t');
}

bool ReadSource(std::FILE *file, Source &source)
{
    for (Meaning &m : source.meaning)
        m = Meaning {false, false, 0, 0, 0, 0, 0};
    source.side = kDefaultSide;
    source.sideGiven = false;
    source.fullColour = false;
    source.rows = 0;
    // Room for a row of 256 pixels, its line break and a CR.
    char text[1024];
    int line = 0;
    while (std::fgets(text, sizeof text, file) != nullptr) {
        line++;
        size_t length = std::strlen(text);
        if (length > 0 && text[length - 1] == '\n')
            text[--length] = '\0';
        else if (!std::feof(file)) {
            Fail(line, "line too long", "");
            return false;
        }
        // Files edited on Windows keep their CRs; they are not pixels.
        if (length > 0 && text[length - 1] == '\r')
            text[--length] = '\0';
        if (text[0] == '#' || IsBlank(text))
            continue;
        bool ok;
        if (StartsWord(text, "colour") || StartsWord(text, "transparent"))
            ok = ReadDeclaration(text, line, source);
        else if (StartsWord(text, "size"))
            ok = ReadSize(text, line, source);
        else
            ok = ReadRow(text, line, source);
        if (!ok)
            return false;
    }
    if (std::ferror(file)) {
        Fail(0, "cannot read the file", "");
        return false;
    }
    if (source.rows != source.side) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "%d, not %d", source.rows, source.side);
        Fail(0, "wrong number of pixel rows: ", detail);
        return false;
    }
    return true;
}

// Little-endian writers that append to a byte vector.
void Put8(std::vector<uint8_t> &out, unsigned value) { out.push_back(static_cast<uint8_t>(value)); }
void Put16(std::vector<uint8_t> &out, unsigned value)
{
    Put8(out, value & 0xFF);
    Put8(out, (value >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t> &out, unsigned long value)
{
    Put16(out, static_cast<unsigned>(value & 0xFFFF));
    Put16(out, static_cast<unsigned>((value >> 16) & 0xFFFF));
}
void PadRow(std::vector<uint8_t> &out, size_t rowStart)
{
    while ((out.size() - rowStart) % 4 != 0)
        Put8(out, 0);
}

int BitsPerPixel(const Source &source) { return source.fullColour ? 32 : 4; }

// One image as the .ico holds it, from its BITMAPINFOHEADER to its last
// mask row.
std::vector<uint8_t> BuildImage(const Source &source)
{
    const int side = source.side;
    const int bits = BitsPerPixel(source);
    const unsigned colourRowBytes = static_cast<unsigned>((side * bits + 31) / 32 * 4);
    const unsigned maskRowBytes = static_cast<unsigned>((side + 31) / 32 * 4);
    const unsigned usides = static_cast<unsigned>(side);
    auto meaningAt = [&](int x, int y) -> const Meaning & {
        return source.meaning[source.pixels[static_cast<size_t>(y * side + x)]];
    };
    std::vector<uint8_t> out;
    // BITMAPINFOHEADER. The height is doubled because the colour bitmap and
    // the mask are stacked in one image; the size counts both.
    Put32(out, kHeaderBytes);
    Put32(out, usides);
    Put32(out, 2 * usides);
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(bits));
    Put32(out, 0);  // BI_RGB
    Put32(out, usides * colourRowBytes + usides * maskRowBytes);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);  // every palette entry is used: 2^4
    Put32(out, 0);
    if (bits == 4) {
        // Palette entries are RGBQUADs: blue, green, red, reserved.
        for (const Colour &c : colours) {
            Put8(out, c.blue);
            Put8(out, c.green);
            Put8(out, c.red);
            Put8(out, 0);
        }
    }
    // Colour rows, bottom row first. In 16 colours the left pixel is in the
    // high nibble and a transparent pixel is black: the screen shows
    // background AND 1 XOR 0, the background unchanged. In full colour each
    // pixel is blue, green, red, alpha, and a transparent one all zero.
    for (int y = side - 1; y >= 0; y--) {
        size_t row = out.size();
        if (bits == 4) {
            for (int x = 0; x < side; x += 2) {
                unsigned high = static_cast<unsigned>(meaningAt(x, y).index);
                unsigned low = x + 1 < side ? static_cast<unsigned>(meaningAt(x + 1, y).index) : 0u;
                Put8(out, high << 4 | low);
            }
        } else {
            for (int x = 0; x < side; x++) {
                const Meaning &m = meaningAt(x, y);
                if (m.transparent) {
                    Put32(out, 0);
                    continue;
                }
                Put8(out, m.blue);
                Put8(out, m.green);
                Put8(out, m.red);
                Put8(out, m.alpha);
            }
        }
        PadRow(out, row);
    }
    // Mask rows, bottom row first, the left pixel in the top bit: 1 where the
    // background shows through, 0 where the colour is drawn. A full-colour
    // pixel with no opacity at all counts as see-through for the shells that
    // ignore the alpha channel.
    for (int y = side - 1; y >= 0; y--) {
        size_t row = out.size();
        for (int x = 0; x < side; x += 8) {
            unsigned maskBits = 0;
            for (int i = 0; i < 8 && x + i < side; i++) {
                const Meaning &m = meaningAt(x + i, y);
                if (m.transparent || m.alpha == 0)
                    maskBits |= 0x80u >> i;
            }
            Put8(out, maskBits);
        }
        PadRow(out, row);
    }
    return out;
}

// The whole file: ICONDIR, the entries, then the images in their order.
std::vector<uint8_t> BuildIcon(const std::vector<Source> &sources)
{
    std::vector<std::vector<uint8_t>> images;
    for (const Source &source : sources)
        images.push_back(BuildImage(source));
    std::vector<uint8_t> out;
    // ICONDIR: reserved, type 1 (icon), the number of images.
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(sources.size()));
    size_t offset = kDirHeaderBytes + kDirEntryBytes * sources.size();
    for (size_t i = 0; i < sources.size(); i++) {
        // ICONDIRENTRY: size (0 stands for 256), colour count (0 past 256
        // colours), reserved, planes, bits, bytes, offset.
        unsigned side = static_cast<unsigned>(sources[i].side);
        Put8(out, side == 256 ? 0 : side);
        Put8(out, side == 256 ? 0 : side);
        Put8(out, sources[i].fullColour ? 0 : kColours);
        Put8(out, 0);
        Put16(out, 1);
        Put16(out, static_cast<unsigned>(BitsPerPixel(sources[i])));
        Put32(out, images[i].size());
        Put32(out, offset);
        offset += images[i].size();
    }
    for (const std::vector<uint8_t> &image : images)
        out.insert(out.end(), image.begin(), image.end());
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc - 2 > kMaxImages) {
        std::fprintf(stderr, "usage: mkicon SOURCE... OUTPUT (at most %d sources)\n", kMaxImages);
        return 1;
    }
    std::vector<Source> sources(static_cast<size_t>(argc - 2));
    for (int i = 0; i < argc - 2; i++) {
        sourceName = argv[i + 1];
        std::FILE *in = std::fopen(sourceName, "r");
        if (in == nullptr) {
            Fail(0, "cannot open the file", "");
            return 1;
        }
        bool ok = ReadSource(in, sources[static_cast<size_t>(i)]);
        std::fclose(in);
        if (!ok)
            return 1;
        // The shell picks an image by its size and then by the colours the
        // display has: one size can come in 16 colours and in full colour,
        // but a second image of the same size and depth would never be seen.
        for (int j = 0; j < i; j++) {
            const Source &earlier = sources[static_cast<size_t>(j)];
            const Source &now = sources[static_cast<size_t>(i)];
            if (earlier.side == now.side && BitsPerPixel(earlier) == BitsPerPixel(now)) {
                Fail(0, "an image of this size and depth came already from ", argv[j + 1]);
                return 1;
            }
        }
    }

    std::vector<uint8_t> icon = BuildIcon(sources);
    // Nothing is written until every source has been read whole, so a bad
    // source never leaves a half-made icon behind.
    const char *outputName = argv[argc - 1];
    std::FILE *out = std::fopen(outputName, "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "mkicon: %s: cannot create the file\n", outputName);
        return 1;
    }
    bool written = std::fwrite(icon.data(), 1, icon.size(), out) == icon.size();
    if (std::fclose(out) != 0)
        written = false;
    if (!written) {
        std::fprintf(stderr, "mkicon: %s: cannot write the file\n", outputName);
        return 1;
    }
    return 0;
}
