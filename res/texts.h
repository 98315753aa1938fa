// Every text of the program's own that a person reads, in one place, as
// UTF-16: they reach the W functions, which show them right whatever the
// system's code page. The menus and the dialog carry theirs in the resource
// script. Bytes that are data (the clipboard's CF_TEXT, MOJIKA.INI) are
// code page 932 and never come from here.
#pragma once

#include <wchar.h>

// Tooltip of the icon: 7 characters, well inside the 64 of szTip.
const wchar_t TRAY_TIP[] = L"漢字コード変換";

// The clipboard commands.
const wchar_t READ_FAILED[] = L"クリップボードからテキストを取り出せませんでした\nデータがないかメモリ不足でしょう";
const wchar_t CONVERT_FAILED[] = L"変換に失敗しました\n多分メモリ不足でしょう";
const wchar_t CLEAR_QUESTION[] = L"クリップボードをクリアします。\nよろしいですか？";
const wchar_t JISEUC_TO_SJIS_DONE[] = L"JIS/EUC から SJIS へ変換しました";
const wchar_t SJIS_TO_JIS_DONE[] = L"SJIS から JIS へ変換しました";
const wchar_t SJIS_TO_EUC_DONE[] = L"SJIS から EUC へ変換しました";
// The line added below a conversion's message when a Unicode owner's text
// held characters that Shift_JIS has no form for (wsprintfW: their count,
// the first of them, its code point).
const wchar_t LOST_CHARACTERS[] = L"シフトJISにない文字 %u 個を ? にしました (最初は「%s」U+%04X)";

// The program commands.
const wchar_t ABOUT_TEXT[] = L"JIS/SJIS/EUCコード変換ユーティリティ Version 1.01.5\n"
                             L"Copyright (C) 2026\n"
                             L"MOJIKA 開発者一同";
const wchar_t EXIT_QUESTION[] = L"MOJIKAを終了しますか?";
const wchar_t NO_VIEWER[] = L"クリップボードビューワが設定されていません。\n環境設定で設定してください";
const wchar_t RUN_FAILED[] = L"プログラムの実行に失敗しました。\nファイルがないかプログラム名が違っていませんか？";

// The file chooser of the settings dialog. The filter is pairs of
// description and pattern, each NUL-terminated, and one more NUL after the
// last pair.
const wchar_t BROWSE_TITLE[] = L"クリップボードビューワの参照";
const wchar_t BROWSE_FILTER[] = L"ﾌﾟﾛｸﾞﾗﾑ(.EXE)\0*.EXE\0すべてのﾌｧｲﾙ(*.*)\0*.*\0";
