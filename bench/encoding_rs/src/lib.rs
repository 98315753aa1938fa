//! One conversion through encoding_rs, for bench/bench.cpp. The encodings
//! are numbered as the engine's TextEncoding (unicode.h): 0 Shift_JIS,
//! 1 ISO-2022-JP, 2 EUC-JP, 3 UTF-8. encoding_rs converts only to and from
//! UTF-8, so between two Japanese encodings the text goes through UTF-8 in
//! scratch, as any caller of it would have to. Characters without a form
//! and bad input are replaced, as the engine's streams do by default.

use encoding_rs::{CoderResult, Encoding, EUC_JP, ISO_2022_JP, SHIFT_JIS, UTF_8};

fn encoding(number: u32) -> &'static Encoding {
    match number {
        0 => SHIFT_JIS,
        1 => ISO_2022_JP,
        2 => EUC_JP,
        _ => UTF_8,
    }
}

fn decode(from: &'static Encoding, src: &[u8], dst: &mut [u8]) -> usize {
    let mut decoder = from.new_decoder_without_bom_handling();
    let (result, _, written, _) = decoder.decode_to_utf8(src, dst, true);
    assert!(result == CoderResult::InputEmpty, "the output buffer is too small");
    written
}

fn encode(to: &'static Encoding, src: &[u8], dst: &mut [u8]) -> usize {
    // The benchmark's UTF-8 corpora are made by the engine, valid UTF-8.
    let text = unsafe { std::str::from_utf8_unchecked(src) };
    let mut encoder = to.new_encoder();
    let (result, _, written, _) = encoder.encode_from_utf8(text, dst, true);
    assert!(result == CoderResult::InputEmpty, "the output buffer is too small");
    written
}

/// Converts length bytes at src from one encoding to another into dst
/// (capacity bytes), through scratch (scratch_capacity bytes) when neither
/// is UTF-8; returns the bytes written. Both buffers are the caller's and
/// must hold the whole output (four times the input is always enough).
#[no_mangle]
pub unsafe extern "C" fn mojika_bench_encoding_rs(
    from: u32,
    to: u32,
    src: *const u8,
    length: usize,
    dst: *mut u8,
    capacity: usize,
    scratch: *mut u8,
    scratch_capacity: usize,
) -> usize {
    let src = std::slice::from_raw_parts(src, length);
    let dst = std::slice::from_raw_parts_mut(dst, capacity);
    let (from, to) = (encoding(from), encoding(to));
    if to == UTF_8 {
        return decode(from, src, dst);
    }
    if from == UTF_8 {
        return encode(to, src, dst);
    }
    let scratch = std::slice::from_raw_parts_mut(scratch, scratch_capacity);
    let n = decode(from, src, scratch);
    encode(to, &scratch[..n], dst)
}
