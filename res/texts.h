// Every text of the program's own that a person reads, in one place, as
// UTF-16: they reach the W functions, which show them right whatever the
// system's code page. The menus and the dialog carry theirs in the resource
// script. Bytes that are data (the clipboard's CF_TEXT, MOJIKA.INI) are
// code page 932 and never come from here.
#pragma once

#include <wchar.h>

#include "version.h"

// Tooltip of the icon: 7 characters, well inside the 64 of szTip.
const wchar_t TRAY_TIP[] = L"漢字コード変換";

// The clipboard commands.
const wchar_t READ_FAILED[] = L"クリップボードからテキストを取り出せませんでした\nデータがないかメモリ不足でしょう";
const wchar_t CONVERT_FAILED[] = L"変換に失敗しました\n多分メモリ不足でしょう";
const wchar_t CLEAR_QUESTION[] = L"クリップボードをクリアします。\nよろしいですか？";
const wchar_t JISEUC_TO_SJIS_DONE[] = L"JIS/EUC から SJIS へ変換しました";
const wchar_t SJIS_TO_JIS_DONE[] = L"SJIS から JIS へ変換しました";
const wchar_t SJIS_TO_EUC_DONE[] = L"SJIS から EUC へ変換しました";
// What keeps a command from its work when it is not memory or a missing
// text: another program holding the clipboard open, or owning it and not
// answering, or copying anew while a conversion ran.
const wchar_t CLIPBOARD_IN_USE[] =
    L"クリップボードはほかのプログラムが使用中です\nしばらくしてからもう一度実行してください";
const wchar_t OWNER_NOT_ANSWERING[] =
    L"クリップボードを保持しているプログラムが応答しません\nクリップボードは変更していません";
const wchar_t CHANGED_DURING_CONVERSION[] = L"変換中にクリップボードの内容が変わりました\n新しい内容はそのままです";
const wchar_t CLEAR_FAILED[] = L"クリップボードをクリアできませんでした";
const wchar_t UNDO_DONE[] = L"クリップボードを変換前のテキストに戻しました";
const wchar_t UNDO_FAILED[] = L"元に戻せませんでした\nクリップボードが変換の後に変わっています";
// The line added below a conversion's message when a Unicode owner's text
// held characters that Shift_JIS has no form for (wsprintfW: their count,
// the first of them, its code point).
const wchar_t LOST_CHARACTERS[] = L"シフトJISにない文字 %u 個を ? にしました (最初は「%s」U+%04X)";

// The program commands.
// The version comes from project(VERSION ...), as the version resources'
// does; a narrow literal beside a wide one joins it as wide.
const wchar_t ABOUT_TEXT[] = L"JIS/SJIS/EUCコード変換ユーティリティ Version " MOJIKA_VERSION "\n"
                             L"Copyright (C) 2026\n"
                             L"MOJIKA 開発者一同";
const wchar_t EXIT_QUESTION[] = L"MOJIKAを終了しますか?";
const wchar_t NO_VIEWER[] = L"クリップボードビューワが設定されていません。\n環境設定で設定してください";
const wchar_t RUN_FAILED[] = L"プログラムの実行に失敗しました。\nファイルがないかプログラム名が違っていませんか？";

// The hotkeys: the box for those that cannot be registered, and the names
// of their conversions, in the order of Settings.hotkeys.
const wchar_t HOTKEYS_TAKEN[] =
    L"次のホットキーは、ほかのプログラムか MOJIKA のほかの変換がすでに使っているため、使えません。\n"
    L"環境設定で別のキーにしてください。\n";
const wchar_t *const HOTKEY_NAMES[] = {L"JIS/シフトJIS 自動変換", L"JIS/EUC→シフトJIS 変換", L"シフトJIS→JIS 変換",
                                       L"シフトJIS→EUC 変換"};

// The program's own clipboard viewer. The labels take numbers by wsprintfW.
const wchar_t VIEWER_TITLE[] = L"クリップボードの中身 - MOJIKA";
const wchar_t VIEWER_FONT[] = L"ＭＳ ゴシック";
const wchar_t VIEWER_TEXT_LABEL[] = L"Unicode のアプリから見た文章: %u 文字";
const wchar_t VIEWER_BYTES_LABEL[] = L"CF_TEXT のバイト (16 進): %u バイト、推定 %s";
const wchar_t VIEWER_CUT[] = L" (最初の %u を表示)";
const wchar_t VIEWER_FORMATS_LABEL[] = L"クリップボードの形式: %u 個";
const wchar_t VIEWER_NO_TEXT[] = L"Unicode のアプリから見た文章: ありません";
const wchar_t VIEWER_NO_BYTES[] = L"CF_TEXT のバイト: ありません";
const wchar_t VIEWER_BUSY[] = L"ほかのプログラムがクリップボードを使用中です。少し待って読み直します";

// The file chooser of the settings dialog. The filter is pairs of
// description and pattern, each NUL-terminated, and one more NUL after the
// last pair.
const wchar_t BROWSE_TITLE[] = L"クリップボードビューワの参照";
const wchar_t BROWSE_FILTER[] = L"ﾌﾟﾛｸﾞﾗﾑ(.EXE)\0*.EXE\0すべてのﾌｧｲﾙ(*.*)\0*.*\0";
