// SPDX-License-Identifier: MIT
// fontgen: draws the jukebox's 256 x 256 RGBA font sheet from the block glyphs
// below and writes it as the C++ constant array texture1.
//   fontgen OUT.cpp [--ppm PREVIEW.ppm]
// The sheet is the same on every run, so the build can make it each time.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSheet = 256;
constexpr int kCellW = 32, kCellH = 36;
// Changing the block size shifts the margins below: 7 * 4 = 28 of 32 pixels and 8 * 4 = 32 of 36
// leave 4 spare each way, split into 2 and 2.
constexpr int kBlock = 4;                  // pixels per description block
constexpr int kCols = 7, kRows = 8;        // blocks per glyph
constexpr int kLeft = (kCellW - kCols * kBlock) / 2;  // 2-pixel side margin
constexpr int kTop = (kCellH - kRows * kBlock) / 2;   // 2-pixel margin above and below

// Cells count left to right, then down. Each row string needs at least kCols characters, because
// Inside indexes it without looking at its length.
struct Glyph {
  int cell;
  const char* rows[kRows];
};

// Bold square capitals, one '#' per 4 x 4 pixel block.
const Glyph kGlyphs[] = {
    {0, {"#######", "##   ##", "##  ###", "## # ##", "###  ##", "##   ##", "##   ##", "#######"}},
    {1, {"  ###  ", " ####  ", "  ###  ", "  ###  ", "  ###  ", "  ###  ", "  ###  ", "#######"}},
    {2, {"#######", "     ##", "     ##", "#######", "##     ", "##     ", "##     ", "#######"}},
    {3, {"#######", "     ##", "     ##", " ######", "     ##", "     ##", "     ##", "#######"}},
    {4, {"##   ##", "##   ##", "##   ##", "#######", "     ##", "     ##", "     ##", "     ##"}},
    {5, {"#######", "##     ", "##     ", "###### ", "     ##", "     ##", "##   ##", "#######"}},
    {6, {"#######", "##     ", "##     ", "#######", "##   ##", "##   ##", "##   ##", "#######"}},
    {7, {"#######", "     ##", "     ##", "    ###", "   ### ", "  ###  ", "  ###  ", "  ###  "}},
    {8, {"#######", "##   ##", "##   ##", " ##### ", "##   ##", "##   ##", "##   ##", "#######"}},
    {9, {"#######", "##   ##", "##   ##", "#######", "     ##", "     ##", "     ##", "#######"}},
    {10, {"#######", "##   ##", "##   ##", "#######", "##   ##", "##   ##", "##   ##", "##   ##"}},  // A
    {11, {"###### ", "##   ##", "##   ##", "###### ", "##   ##", "##   ##", "##   ##", "###### "}},
    {12, {"#######", "##     ", "##     ", "##     ", "##     ", "##     ", "##     ", "#######"}},
    {13, {"###### ", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "###### "}},
    {14, {"#######", "##     ", "##     ", "#####  ", "##     ", "##     ", "##     ", "#######"}},
    {15, {"#######", "##     ", "##     ", "#####  ", "##     ", "##     ", "##     ", "##     "}},
    {16, {"#######", "##     ", "##     ", "##  ###", "##   ##", "##   ##", "##   ##", "#######"}},
    {17, {"##   ##", "##   ##", "##   ##", "#######", "##   ##", "##   ##", "##   ##", "##   ##"}},
    {18, {"#######", "  ###  ", "  ###  ", "  ###  ", "  ###  ", "  ###  ", "  ###  ", "#######"}},
    {19, {"   ####", "     ##", "     ##", "     ##", "     ##", "##   ##", "##   ##", "#######"}},
    {20, {"##   ##", "##  ###", "## ### ", "#####  ", "## ### ", "##  ###", "##   ##", "##   ##"}},
    {21, {"##     ", "##     ", "##     ", "##     ", "##     ", "##     ", "##     ", "#######"}},
    {22, {"##   ##", "### ###", "#######", "## # ##", "##   ##", "##   ##", "##   ##", "##   ##"}},
    {23, {"##   ##", "###  ##", "#### ##", "## ####", "##  ###", "##   ##", "##   ##", "##   ##"}},
    {24, {"#######", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "#######"}},
    {25, {"#######", "##   ##", "##   ##", "#######", "##     ", "##     ", "##     ", "##     "}},
    {26, {"#######", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "## ####", "#######"}},
    {27, {"#######", "##   ##", "##   ##", "#######", "## ##  ", "##  ## ", "##   ##", "##   ##"}},
    {28, {"#######", "##     ", "##     ", "#######", "     ##", "     ##", "     ##", "#######"}},
    {29, {"#######", "  ###  ", "  ###  ", "  ###  ", "  ###  ", "  ###  ", "  ###  ", "  ###  "}},
    {30, {"##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "#######"}},
    {31, {"##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "### ###", " ##### ", "  ###  "}},
    {32, {"##   ##", "##   ##", "##   ##", "##   ##", "## # ##", "#######", "### ###", "##   ##"}},
    {33, {"##   ##", "### ###", " ##### ", "  ###  ", " ##### ", "### ###", "##   ##", "##   ##"}},
    {34, {"##   ##", "##   ##", "### ###", " ##### ", "  ###  ", "  ###  ", "  ###  ", "  ###  "}},
    {35, {"#######", "     ##", "    ###", "   ### ", "  ###  ", " ###   ", "###    ", "#######"}},  // Z
    {36, {"       ", "       ", "       ", "       ", "       ", "       ", "  ###  ", "  ###  "}},  // .
    {37, {"       ", "       ", "       ", "       ", "       ", "       ", "       ", "#######"}},  // _
    {38, {"   ### ", "  ###  ", " ###   ", " ###   ", " ###   ", " ###   ", "  ###  ", "   ### "}},  // (
    {39, {" ###   ", "  ###  ", "   ### ", "   ### ", "   ### ", "   ### ", "  ###  ", " ###   "}},  // )
    {40, {"       ", "       ", "       ", "       ", "       ", "  ###  ", "  ###  ", " ##    "}},  // ,
};

struct Rgba {
  unsigned char r, g, b, a;
};

// The only colour with zero alpha; the others are fully opaque, so edges are hard, with no
// blending.
const Rgba kClear{0, 0, 0, 0};
const Rgba kWhite{255, 255, 255, 255};
const Rgba kLightGrey{204, 204, 204, 255};
const Rgba kLavender{153, 153, 204, 255};
const Rgba kBlueViolet{102, 102, 204, 255};
const Rgba kDarkGreen{0, 128, 0, 255};

// The glyph's shape in cell pixels, rows from the top of the cell.
bool Inside(const Glyph& g, int x, int y) {
  // The margin must be rejected before dividing, since integer division rounds toward zero: x = 1
  // would give (1 - 2) / 4 = 0 and count as the first column. Shade does probe such pixels, one
  // step outside the glyph.
  if (x < kLeft || y < kTop) return false;
  int col = (x - kLeft) / kBlock, row = (y - kTop) / kBlock;
  // Catches the right and bottom margins, for example x = 30 gives (30 - 2) / 4 = 7, one past the
  // last column.
  if (col >= kCols || row >= kRows) return false;
  return g.rows[row][col] == '#';
}

// A white outline, then a chrome fill: white and light grey at the top, lavender
// and blue-violet towards the middle, dark green below it.
Rgba Shade(const Glyph& g, int x, int y) {
  if (!Inside(g, x, y)) return kClear;
  // A shape pixel with any of its eight neighbours outside becomes outline. The outline is
  // therefore one pixel thick and lies within the shape, so a stroke two blocks wide keeps 6 of
  // its 8 pixels for the fill.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (!Inside(g, x + dx, y + dy)) return kWhite;
  // The bands are measured from the top of the glyph box, not from the glyph's own highest pixel,
  // so they line up across a line of text. A glyph with blocks only in the bottom rows, such as
  // the full stop, is filled in green alone.
  int gy = y - kTop;
  // The lower half starts at 8 * 4 / 2 = 16. The tests after it run in rising order, each relying
  // on the earlier ones having returned.
  if (gy >= kRows * kBlock / 2) return kDarkGreen;
  if (gy < 3) return kWhite;
  if (gy < 8) return kLightGrey;
  if (gy < 12) return kLavender;
  return kBlueViolet;
}

// The zero fill leaves cells without a glyph transparent. Each glyph writes its whole cell, clear
// pixels included, so a repeated cell number would replace the earlier drawing.
std::vector<unsigned char> DrawSheet() {
  std::vector<unsigned char> sheet(kSheet * kSheet * 4, 0);
  for (const Glyph& g : kGlyphs) {
    // Cell 10 lands in column 2 of row 1: cellX = 64, cellTop = 36.
    int cellX = (g.cell % 8) * kCellW, cellTop = (g.cell / 8) * kCellH;
    for (int y = 0; y < kCellH; ++y)
      for (int x = 0; x < kCellW; ++x) {
        Rgba c = Shade(g, x, y);
        // The sheet's top row is the last row in memory (texture coordinate t near 1).
        int memoryRow = kSheet - 1 - (cellTop + y);
        // For the top left pixel of cell 10, memoryRow is 255 - 36 = 219 and the offset is (219 *
        // 256 + 64) * 4 = 224512.
        unsigned char* p = &sheet[(memoryRow * kSheet + cellX + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
      }
  }
  return sheet;
}

bool WriteSource(const char* path, const std::vector<unsigned char>& sheet) {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  std::fprintf(f, "// Generated by tools/fontgen; edit the glyphs there.\n");
  std::fprintf(f, "#include \"font_image.h\"\n\n");
  // The size is written out as 256 * 256 * 4 = 262144, one element per byte.
  std::fprintf(f, "const unsigned char texture1[%zu] = {\n", sheet.size());
  // 32 values make a text line of 8 pixels. The comma after the last value is legal in an
  // initializer list.
  for (size_t i = 0; i < sheet.size(); ++i)
    std::fprintf(f, "%u,%s", sheet[i], (i % 32 == 31) ? "\n" : "");
  std::fprintf(f, "};\n");
  // Closing flushes what is still buffered, so a write error can first show up here.
  return std::fclose(f) == 0;
}

// Top row first, alpha dropped: for looking at the artwork.
bool WritePreview(const char* path, const std::vector<unsigned char>& sheet) {
  // Binary mode keeps the pixel bytes unchanged on systems that translate line ends in text files.
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", kSheet, kSheet);
  // Walking memory rows downward undoes the flip made in DrawSheet. Three of each pixel's four
  // bytes are written, so transparent areas appear black.
  for (int row = kSheet - 1; row >= 0; --row)
    for (int x = 0; x < kSheet; ++x) std::fwrite(&sheet[(row * kSheet + x) * 4], 1, 3, f);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Testing argc first keeps argv[2] from being read when it is absent. A lone third argument is
  // refused.
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--ppm") == 0)) {
    std::fprintf(stderr, "usage: %s OUT.cpp [--ppm PREVIEW.ppm]\n", argv[0]);
    return 2;
  }
  std::vector<unsigned char> sheet = DrawSheet();
  if (!WriteSource(argv[1], sheet)) {
    std::perror(argv[1]);
    return 1;
  }
  // The source file is already complete at this point, so a failed preview still exits with 1 but
  // leaves it in place.
  if (argc == 4 && !WritePreview(argv[3], sheet)) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
