// Corpora for the benchmarks, made here so that every run measures the same
// bytes: deterministic for a given size, no files to ship.
#pragma once

#include <cstddef>
#include <string>

// Japanese prose and mail in Shift_JIS: hiragana, kanji, katakana and
// punctuation, ASCII words and digits, CR LF every 40-80 bytes and about 2 %
// half-width katakana.
std::string JapaneseSjisCorpus(size_t size);
// The same text in JIS and in EUC-JP (made with the engine itself).
std::string JapaneseJisCorpus(size_t size);
std::string JapaneseEucCorpus(size_t size);
// The same text in UTF-8, about 1.4 times as long (made with the engine).
std::string JapaneseUtf8Corpus(size_t size);
// Level-1 kanji only, no line breaks and no empty cell: the pairs without a
// switch.
std::string KanjiSjisCorpus(size_t size);
// Any Shift_JIS text in the other three encodings (made with the engine):
// the kanji corpus, and a real text (the benchmark's manual pages) once it
// is in Shift_JIS.
std::string SjisAsJis(const std::string &sjis);
std::string SjisAsEuc(const std::string &sjis);
std::string SjisAsUtf8(const std::string &sjis);
// UTF-8 text in Shift_JIS, each character without a form a '?' (made with
// the engine).
std::string Utf8AsSjis(const std::string &utf8);
// Mail-like ASCII only.
std::string AsciiCorpus(size_t size);
// The worst case for JIS output: single bytes and half-width katakana taking
// turns, so that every character opens or closes a kanji run.
std::string AlternatingCorpus(size_t size);
