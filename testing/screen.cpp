// The screen model of <wendlow/testing/screen.h>: a grid, a cursor and an
// attribute, and a reader of escape sequences by their ECMA-48 form.
//
// A byte after Escape decides the kind of sequence:
//   [            CSI: parameter bytes 0x30-0x3F, intermediate bytes
//                0x20-0x2F, then one final byte 0x40-0x7E
//   P ] X ^ _    a control string, up to BEL (an Escape inside ends it)
//   0x20-0x2F    intermediates, then one final byte 0x30-0x7E
//   0x30-0x7E    a sequence of two bytes
// Only CSI sequences whose parameters are digits and semicolons can be known;
// every other sequence, whole or broken off, is reported.
#include <wendlow/testing/screen.h>

#include <cstdio>

namespace wendlow::testing {

namespace {

constexpr uint8_t ESCAPE = 0x1B;
constexpr unsigned PARAMCAP = 9999;

// The attribute colour of each ANSI colour digit (the mapping is its own
// inverse).
constexpr uint8_t colourof[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

bool inrange(uint8_t b, uint8_t lo, uint8_t hi)
{
    return b >= lo && b <= hi;
}

ScreenCell &cellat(Screen &s, int r, int c)
{
    return s.cells[static_cast<size_t>((r - 1) * s.cols + (c - 1))];
}

void erase(Screen &s, int r, int from, int to)
{
    for (int c = from; c <= to; c++)
        cellat(s, r, c) = ScreenCell{' ', s.attr};
}

void eraserows(Screen &s, int from, int to)
{
    for (int r = from; r <= to; r++)
        erase(s, r, 1, s.cols);
}

void linefeed(Screen &s)
{
    if (s.row < s.rows) {
        s.row++;
        return;
    }
    for (int r = 1; r < s.rows; r++)
        for (int c = 1; c <= s.cols; c++)
            cellat(s, r, c) = cellat(s, r + 1, c);
    erase(s, s.rows, 1, s.cols);
}

void notknown(Screen &s, size_t at, const std::string &bytes)
{
    s.unknown.push_back(ScreenUnknown{at, bytes});
}

void print(Screen &s, uint8_t ch)
{
    if (s.wrapnext) {
        s.wrapnext = false;
        s.col = 1;
        linefeed(s);
    }
    cellat(s, s.row, s.col) = ScreenCell{ch, s.attr};
    if (s.col < s.cols)
        s.col++;
    else
        s.wrapnext = true;
}

// A control character; false for one the model does not know. While a line
// break is pending, terminals differ in what every move but CR does (one
// takes the break first, another moves from the last column), so the model
// knows only CR and BEL then.
bool control(Screen &s, uint8_t ch)
{
    if (s.wrapnext && ch != '\r' && ch != 0x07)
        return false;
    switch (ch) {
    case '\r': s.col = 1; break;
    case '\n': linefeed(s); break;
    case '\b':
        if (s.col > 1)
            s.col--;
        break;
    case '\t': s.col = clamp((s.col - 1) / 8 * 8 + 9, 1, s.cols); break;
    case 0x07: s.bells++; return true;  // the cursor stays as it is, a pending break with it
    default: return false;
    }
    s.wrapnext = false;
    return true;
}

// One SGR parameter; false for one the model does not know.
bool sgr(Screen &s, unsigned p)
{
    uint8_t a = s.attr;
    if (p == 0)
        a = 7;
    else if (p == 1)
        a |= 0x08;
    else if (p == 5)
        a |= 0x80;
    else if (p == 22)
        a &= static_cast<uint8_t>(~0x08);
    else if (p == 25)
        a &= static_cast<uint8_t>(~0x80);
    else if (p >= 30 && p <= 37)
        a = static_cast<uint8_t>((a & ~0x07) | colourof[p - 30]);
    else if (p == 39)
        a |= 0x07;
    else if (p >= 40 && p <= 47)
        a = static_cast<uint8_t>((a & ~0x70) | colourof[p - 40] << 4);
    else if (p == 49)
        a &= static_cast<uint8_t>(~0x70);
    else
        return false;
    s.attr = a;
    return true;
}

// The parameters of a CSI sequence's body (between "ESC [" and the final
// byte): false when the body holds anything but digits and semicolons.
bool params(const std::string &body, std::vector<unsigned> *out)
{
    out->clear();
    if (body.empty())
        return true;
    unsigned v = 0;
    for (char c : body) {
        if (c == ';') {
            out->push_back(v);
            v = 0;
        } else if (c >= '0' && c <= '9') {
            v = v * 10 + static_cast<unsigned>(c - '0');
            if (v > PARAMCAP)
                v = PARAMCAP;
        } else {
            return false;
        }
    }
    out->push_back(v);
    return true;
}

// The count of a cursor move: none or 0 is 1.
int count(const std::vector<unsigned> &p, size_t i)
{
    return i < p.size() && p[i] > 0 ? static_cast<int>(p[i]) : 1;
}

// A whole CSI sequence; false for one the model does not know.
bool csi(Screen &s, const std::string &seq)
{
    char final = seq.back();
    std::vector<unsigned> p;
    if (!params(seq.substr(2, seq.size() - 3), &p))
        return false;
    // With a line break pending, only what leaves the cursor alone or puts
    // it in a place of its own (see control) is known.
    if (s.wrapnext && final != 'm' && final != 'H' && final != 'f' && final != 'u')
        return false;
    if (final == 'm') {
        if (p.empty())
            p.push_back(0);
        bool known = true;
        for (unsigned v : p)
            known = sgr(s, v) && known;
        return known;
    }
    if (final == 'H' || final == 'f') {
        if (p.size() > 2)
            return false;
        s.row = clamp(count(p, 0), 1, s.rows);
        s.col = clamp(count(p, 1), 1, s.cols);
        s.wrapnext = false;
        return true;
    }
    if (p.size() > 1)
        return false;
    unsigned p0 = p.empty() ? 0 : p[0];
    switch (final) {
    case 'A': s.row = clamp(s.row - count(p, 0), 1, s.rows); break;
    case 'B': s.row = clamp(s.row + count(p, 0), 1, s.rows); break;
    case 'C': s.col = clamp(s.col + count(p, 0), 1, s.cols); break;
    case 'D': s.col = clamp(s.col - count(p, 0), 1, s.cols); break;
    case 'K':
        if (p0 == 0)
            erase(s, s.row, s.col, s.cols);
        else if (p0 == 1)
            erase(s, s.row, 1, s.col);
        else if (p0 == 2)
            erase(s, s.row, 1, s.cols);
        else
            return false;
        break;
    case 'J':
        if (p0 == 0) {
            erase(s, s.row, s.col, s.cols);
            eraserows(s, s.row + 1, s.rows);
        } else if (p0 == 1) {
            eraserows(s, 1, s.row - 1);
            erase(s, s.row, 1, s.col);
        } else if (p0 == 2) {
            eraserows(s, 1, s.rows);
        } else {
            return false;
        }
        break;
    case 's':
        if (!p.empty())
            return false;
        s.savedrow = s.row;
        s.savedcol = s.col;
        break;
    case 'u':
        if (!p.empty())
            return false;
        s.row = s.savedrow;
        s.col = s.savedcol;
        break;
    default: return false;
    }
    s.wrapnext = false;
    return true;
}

void ground(Screen &s, uint8_t b, size_t at)
{
    if (b == ESCAPE)
        s.pending.assign(1, static_cast<char>(b));
    else if (b >= 0x20 && b != 0x7F)
        print(s, b);
    else if (!control(s, b))
        notknown(s, at, std::string(1, static_cast<char>(b)));
}

enum Step { MORE, DONE, BROKEN };

// What byte b (already added to pending) does to the open sequence.
Step sequencestep(const std::string &seq, uint8_t b)
{
    uint8_t kind = static_cast<uint8_t>(seq[1]);
    if (seq.size() == 2) {
        if (b == '[' || b == 'P' || b == ']' || b == 'X' || b == '^' || b == '_' || inrange(b, 0x20, 0x2F))
            return MORE;
        return inrange(b, 0x30, 0x7E) ? DONE : BROKEN;
    }
    if (kind == '[') {
        if (inrange(b, 0x20, 0x3F))
            return MORE;
        return inrange(b, 0x40, 0x7E) ? DONE : BROKEN;
    }
    if (kind == 'P' || kind == ']' || kind == 'X' || kind == '^' || kind == '_') {
        if (b == 0x07)
            return DONE;
        return b == ESCAPE ? BROKEN : MORE;
    }
    // Escape, intermediates, then the final byte.
    if (inrange(b, 0x20, 0x2F))
        return MORE;
    return inrange(b, 0x30, 0x7E) ? DONE : BROKEN;
}

}  // namespace

Screen::Screen(int r, int c) : rows(r < 1 ? 1 : r), cols(c < 1 ? 1 : c)
{
    cells.assign(static_cast<size_t>(rows * cols), ScreenCell{});
}

void Screen::feed(const std::string &bytes)
{
    for (char byte : bytes) {
        uint8_t b = static_cast<uint8_t>(byte);
        size_t at = fed++;
        if (pending.empty()) {
            ground(*this, b, at);
            continue;
        }
        size_t start = at - pending.size();
        pending += byte;
        switch (sequencestep(pending, b)) {
        case MORE: break;
        case DONE:
            if (pending[1] != '[' || !csi(*this, pending))
                notknown(*this, start, pending);
            pending.clear();
            break;
        case BROKEN:
            pending.pop_back();
            notknown(*this, start, pending);
            pending.clear();
            ground(*this, b, at);
            break;
        }
    }
}

ScreenCell Screen::at(int r, int c) const
{
    if (r < 1 || r > rows || c < 1 || c > cols)
        return ScreenCell{};
    return cells[static_cast<size_t>((r - 1) * cols + (c - 1))];
}

std::string Screen::text(int r) const
{
    std::string s;
    if (r < 1 || r > rows)
        return s;
    for (int c = 1; c <= cols; c++)
        s += static_cast<char>(at(r, c).ch);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string Screen::colours(int r) const
{
    std::string s;
    if (r < 1 || r > rows)
        return s;
    auto blank = [](const ScreenCell &cell) { return cell.ch == ' '; };
    auto background = [](uint8_t a) { return a & 0x70; };
    int last = cols;
    while (last >= 1 && blank(at(r, last)) && background(at(r, last).attr) == 0)
        last--;
    // Runs of one visible attribute: a run that only blanks began stands
    // for their background alone, and takes the attribute of the first
    // character that joins it.
    struct Run {
        uint8_t attr;
        bool blanks;
        std::string text;
    };
    std::vector<Run> runs;
    for (int c = 1; c <= last; c++) {
        ScreenCell cell = at(r, c);
        Run *run = runs.empty() ? nullptr : &runs.back();
        bool joins = run && (blank(cell) || run->blanks ? background(run->attr) == background(cell.attr)
                                                        : run->attr == cell.attr);
        if (!joins) {
            runs.push_back(
                Run{static_cast<uint8_t>(blank(cell) ? background(cell.attr) | 0x07 : cell.attr), blank(cell), ""});
            run = &runs.back();
        } else if (run->blanks && !blank(cell)) {
            run->attr = cell.attr;
            run->blanks = false;
        }
        run->text += static_cast<char>(cell.ch);
    }
    for (const Run &run : runs) {
        char mark[8];
        snprintf(mark, sizeof mark, "{%02X}", run.attr);
        s += mark + run.text;
    }
    return s;
}

std::string Screen::report() const
{
    std::string s;
    char line[64];
    for (int r = 1; r <= rows; r++) {
        snprintf(line, sizeof line, "%2d|", r);
        s += line + text(r) + "\n";
    }
    snprintf(line, sizeof line, "cursor at row %d, column %d%s\n", row, col, wrapnext ? ", a line break pending" : "");
    s += line;
    for (const ScreenUnknown &u : unknown) {
        snprintf(line, sizeof line, "not known, at byte %zu:", u.at);
        s += line;
        for (char c : u.bytes) {
            uint8_t b = static_cast<uint8_t>(c);
            if (b == ESCAPE) {
                s += " ESC";
            } else if (b < 0x20 || b >= 0x7F) {
                snprintf(line, sizeof line, " 0x%02X", b);
                s += line;
            } else {
                s += ' ';
                s += c;
            }
        }
        s += "\n";
    }
    if (!pending.empty())
        s += "a sequence not yet ended\n";
    return s;
}

}  // namespace wendlow::testing
