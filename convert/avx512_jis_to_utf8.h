// ISO-2022-JP to UTF-8 in 64-byte blocks (PATH_AVX512). A part of
// to_utf8.cpp kept in a file of its own: it is included there, inside that
// file's namespace, after the 64-byte blocks from Shift_JIS and EUC-JP
// (whose lane helpers and pair indices it shares) and after FastJis, the
// loop it hands back to.
//
// Prose in ISO-2022-JP is kanji runs of 7-bit pairs and ASCII between them,
// an escape at every switch, about one every 17 bytes; the loop mispredicts
// at most of them. A block takes 64 bytes and every escape in them without
// a branch on the bytes:
//
//   - the escapes that the loop knows (ESC $ B, ESC $ @, ESC ( B, ESC ( H)
//     found by three compares at p, p + 1 and p + 2, so that one starting
//     in the last two bytes is seen whole;
//   - the mode of every byte the parity of the escapes up to it (PrefixXor),
//     from the mode the block starts in: so "ESC $ B" then "ESC ( B" then
//     "ESC $ B" reads kanji, ASCII, kanji. That holds while the escapes
//     alternate; an escape into the mode already in force (which the step
//     reads as no change) stops the block before it;
//   - in kanji mode the bytes 0x21-0x7E are the candidates for pairs
//     (FindTrails: the first after an escape or a control is a lead), looked
//     up in the EUC-JP table with their high bits set, as the loop does;
//   - the rest packed as the blocks from Shift_JIS and EUC-JP pack theirs:
//     an ASCII-mode byte or a control in a kanji run itself, a lead its
//     pair's UTF-8, a trail and the escapes' bytes nothing.
//
// It stops before anything else, for the loop and the step: a byte above
// 0x7F, SO, SI, an escape it does not know, NUL or 0x7F in a kanji run
// (a NUL ends the run; 0x7F may start a user-defined pair), a lead without
// a trail in 0x21-0x7E, a pair that is no three-byte character. So every
// mapping stays the table's and the step's.

// How a block left the stream: the mode in force after it, and how many of
// the next block's first bytes it has taken already (the trail of a lead in
// its last byte, or the last one or two bytes of an escape that starts in
// its last two).
struct JisBlockCarry {
    bool kanji;
    unsigned taken;
};

// One block at p, 66 bytes readable: returns how many bytes it took (64,
// fewer when it stopped before a character that it leaves; carry.taken
// when it declined, its bytes being pairs alone, which the loop takes
// faster) and steps out on over what it wrote, up to 208 bytes.
BLOCKS64_TARGET inline size_t JisToUtf8Block64(const uint8_t *p, uint8_t *&out, const uint32_t *table,
                                               JisBlockCarry &carry, bool &stopped, bool &declined)
{
    __m512i v = Load64(p);
    uint64_t esc = Equal64(v, ESC);
    uint64_t stray = _mm512_movepi8_mask(v) | esc | InRange64(v, 0x0E, 0x0F);  // less the escapes known
    stopped = false;
    declined = false;
    if (stray == 0 && !carry.kanji && carry.taken == 0) {
        Store64(out, v);
        out += 64;
        return 64;
    }
    __m512i next = Load64(p + 1), next2 = Load64(p + 2);
    uint64_t skip = LowBitsBzhi(carry.taken);
    esc &= ~skip;
    uint64_t toKanji = esc & Equal64(next, '$') & (Equal64(next2, 'B') | Equal64(next2, '@'));
    uint64_t toAscii = esc & Equal64(next, '(') & (Equal64(next2, 'B') | Equal64(next2, 'H'));
    uint64_t escapes = toKanji | toAscii;
    uint64_t inEscape = escapes | escapes << 1 | escapes << 2 | skip;
    uint64_t kanjiBits = convert_detail::PrefixXor(escapes) ^ (carry.kanji ? ~uint64_t(0) : 0);
    uint64_t inKanji = kanjiBits & ~inEscape;
    PairBits<uint64_t> b = FindTrails(InRange64(v, 0x21, 0x7E) & inKanji, false);
    uint64_t singles = ~(inEscape | b.leads | b.trails);
    uint64_t kanjiStray = Equal64(v, 0) | Equal64(v, 0x7F);
    uint64_t bad = (singles & (stray | (inKanji & kanjiStray))) | (escapes & (kanjiBits ^ toKanji)) |
                   (b.leads & ~InRange64(next, 0x21, 0x7E));
    // Pairs alone, as in kanji-only text, are left to the loop.
    if (bad == 0 && escapes == 0 && (singles & ~skip) == 0) {
        declined = true;
        return carry.taken;
    }
    unsigned take = 64;
    uint64_t within = ~uint64_t(0);
    if (__builtin_expect(bad != 0, 0)) {
        take = LowestBit(bad);
        within = LowBitsBzhi(take);
    }
    uint64_t pairs = b.leads & within;
    unsigned count = Popcount(pairs);
    __m512i leads = _mm512_maskz_compress_epi8(pairs, v), trails = _mm512_maskz_compress_epi8(pairs, next);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i highBits = _mm512_set1_epi32(0x8080);  // the EUC-JP form of each pair
    const uint64_t indexBytes = 0x3333333333333333ull;
    __m512i index0 = _mm512_maskz_permutex2var_epi8(indexBytes, leads, Load64(pairIndices.bytes[0]), trails);
    __m512i entries0 = _mm512_mask_i32gather_epi32(zero, 0xFFFF, _mm512_or_si512(index0, highBits), table, 4);
    __m512i entries1 = zero;
    if (count > 16) {
        __m512i index1 = _mm512_maskz_permutex2var_epi8(indexBytes, leads, Load64(pairIndices.bytes[1]), trails);
        entries1 = _mm512_mask_i32gather_epi32(zero, 0xFFFF, _mm512_or_si512(index1, highBits), table, 4);
    }
    const __m512i three = _mm512_set1_epi32(3);
    uint32_t threes =
        _mm512_cmpeq_epi32_mask(_mm512_maskz_srli_epi32(0xFFFF, entries0, 24), three) |
        static_cast<uint32_t>(_mm512_cmpeq_epi32_mask(_mm512_maskz_srli_epi32(0xFFFF, entries1, 24), three)) << 16;
    uint32_t ours = static_cast<uint32_t>(LowBitsBzhi(count));
    if ((threes & ours) != ours) {
        uint64_t lead = _pdep_u64(uint64_t(1) << LowestBit(~threes & ours), pairs);
        take = LowestBit(lead);
        within = LowBitsBzhi(take);
        pairs &= within;
        bad = lead;
    }
    stopped = bad != 0;
    if (stopped) {
        // The mode at the character it stopped before: that of the byte
        // before it, whose escape, if any, has been read whole.
        carry.kanji = take == 0 ? carry.kanji : (kanjiBits >> (take - 1) & 1) != 0;
        carry.taken = 0;
    } else {
        carry.kanji = (kanjiBits >> 63) != 0;
        carry.taken = (b.trailNext ? 1u : 0u) + static_cast<unsigned>(escapes >> 62 & 1) +
                      2 * static_cast<unsigned>(escapes >> 63);
    }
    if (take == 0)
        return 0;
    uint64_t starts = (singles | pairs) & within;
    const __m512i lanes = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    uint8_t *o = out;
    unsigned before = 0;  // pairs in the quarters before this one
    for (int q = 0; q < 4; ++q) {
        __mmask16 atPairs = static_cast<__mmask16>(pairs >> 16 * q);
        __m512i from = _mm512_add_epi32(lanes, _mm512_set1_epi32(static_cast<int>(before)));
        __m512i slots = _mm512_mask_expand_epi32(QuarterAsDwords(v, q), atPairs,
                                                 _mm512_permutex2var_epi32(entries0, from, entries1));
        uint64_t second = _pdep_u64(pairs >> 16 * q & 0xFFFF, 0x2222222222222222ull);
        uint64_t keep = _pdep_u64(starts >> 16 * q & 0xFFFF, 0x1111111111111111ull) | second | second << 1;
        Store64(o, _mm512_maskz_compress_epi8(keep, slots));
        o += Popcount(keep);
        before += Popcount(atPairs);
    }
    out = o;
    return take;
}

// FastJis as the AVX2 path builds it: built into the loop below, with its
// target, kanji alone ran 5-8 % slower, and built as the plain path builds
// it 5 % slower too (convert/README.md).
__attribute__((noinline)) BLOCKS32_LOOP const uint8_t *FastJisAsBuilt(UnicodeStream &s, const uint8_t *p,
                                                                      const uint8_t *end, uint8_t *&out)
{
    return FastJis(s, p, end, out);
}

// FastJis with blocks while 66 bytes remain in ASCII or kanji mode. Where a
// block stops, FastJis takes at least the next 16 bytes (so that it sees
// whatever it can take at the stop whole) and the blocks start again where
// it ends; after a block of pairs alone, twice as far each time in a row,
// so that kanji-only text runs in FastJis's kanji loop.
BLOCKS64_LOOP inline const uint8_t *FastJisBlocks64(UnicodeStream &s, const uint8_t *p, const uint8_t *end,
                                                    uint8_t *&out)
{
    const uint32_t *pairs = EucPairs();
    JisBlockCarry carry = {s.mode == JIS_KANJI, 0};
    size_t stretch = 256;
    while (end - p >= 66 && (s.mode == JIS_ASCII || s.mode == JIS_KANJI)) {
        bool stopped, declined;
        p += JisToUtf8Block64(p, out, pairs, carry, stopped, declined);
        s.mode = carry.kanji ? JIS_KANJI : JIS_ASCII;
        if (!stopped && !declined) {
            stretch = 256;
            continue;
        }
        size_t n = declined ? stretch : 16;
        stretch = declined && stretch < 16384 ? 2 * stretch : stretch;
        const uint8_t *until = static_cast<size_t>(end - p) > n ? p + n : end;
        const uint8_t *q = FastJisAsBuilt(s, p, until, out);
        if (q == p)
            return p;  // for the step
        p = q;
        carry = {s.mode == JIS_KANJI, 0};
    }
    p += carry.taken;
    return p == end ? p : FastJisAsBuilt(s, p, end, out);
}
