//! The JSON that passes between the engine and a node: the value, its reader and its writer.
//!
//! Objects keep their pairs in the order written, because the order of a record's fields is part
//! of what the engine shows. The writer writes whole numbers as integers, so a whole-number reader
//! on the engine's side takes them, and a number that is not finite as null, which the engine
//! takes as nothing found.

use std::fmt::Write;

/// A JSON value. `Obj` holds its key and value pairs in the order they were written.
#[derive(Debug, Clone, PartialEq)]
pub enum Json {
    Null,
    Bool(bool),
    Num(f64),
    Str(String),
    Arr(Vec<Json>),
    Obj(Vec<(String, Json)>),
}

impl Json {
    /// The value of the first pair with this key, for an object.
    pub fn get(&self, key: &str) -> Option<&Json> {
        match self {
            Json::Obj(pairs) => pairs.iter().find(|(k, _)| k == key).map(|(_, v)| v),
            _ => None,
        }
    }

    /// The value at a dotted path such as `select.low`, taken key by key.
    pub fn at(&self, path: &str) -> Option<&Json> {
        path.split('.').try_fold(self, |value, key| value.get(key))
    }

    pub fn as_f64(&self) -> Option<f64> {
        match self {
            Json::Num(n) => Some(*n),
            _ => None,
        }
    }

    /// The number as a whole number, when it has no fraction and fits.
    pub fn as_i64(&self) -> Option<i64> {
        match self {
            // 2^63 is exactly representable, so the bounds are exact.
            Json::Num(n)
                if n.fract() == 0.0
                    && *n >= -9_223_372_036_854_775_808.0
                    && *n < 9_223_372_036_854_775_808.0 =>
            {
                Some(*n as i64)
            }
            _ => None,
        }
    }

    pub fn as_bool(&self) -> Option<bool> {
        match self {
            Json::Bool(b) => Some(*b),
            _ => None,
        }
    }

    pub fn as_str(&self) -> Option<&str> {
        match self {
            Json::Str(s) => Some(s),
            _ => None,
        }
    }

    pub fn as_array(&self) -> Option<&[Json]> {
        match self {
            Json::Arr(items) => Some(items),
            _ => None,
        }
    }

    pub fn is_null(&self) -> bool {
        matches!(self, Json::Null)
    }

    /// The kind and body of a wire value, which is an object of exactly one pair.
    pub fn tagged(&self) -> Option<(&str, &Json)> {
        match self {
            Json::Obj(pairs) if pairs.len() == 1 => Some((&pairs[0].0, &pairs[0].1)),
            _ => None,
        }
    }

    /// Appends the value's text: no spaces, object keys in their written order.
    pub fn write(&self, out: &mut String) {
        match self {
            Json::Null => out.push_str("null"),
            Json::Bool(true) => out.push_str("true"),
            Json::Bool(false) => out.push_str("false"),
            Json::Num(n) => write_number(*n, out),
            Json::Str(s) => write_string(s, out),
            Json::Arr(items) => {
                out.push('[');
                for (i, item) in items.iter().enumerate() {
                    if i > 0 {
                        out.push(',');
                    }
                    item.write(out);
                }
                out.push(']');
            }
            Json::Obj(pairs) => {
                out.push('{');
                for (i, (key, value)) in pairs.iter().enumerate() {
                    if i > 0 {
                        out.push(',');
                    }
                    write_string(key, out);
                    out.push(':');
                    value.write(out);
                }
                out.push('}');
            }
        }
    }

    pub fn to_text(&self) -> String {
        let mut out = String::new();
        self.write(&mut out);
        out
    }
}

/// Whole numbers below 1e15 in size as integers (2.0 as 2); other finite numbers in the shorter
/// of plain and exponent form, both of which read back to the same value; NaN and the infinities
/// as null.
fn write_number(n: f64, out: &mut String) {
    if !n.is_finite() {
        out.push_str("null");
    } else if n.fract() == 0.0 && n.abs() < 1e15 {
        let _ = write!(out, "{}", n as i64);
    } else {
        let plain = format!("{}", n);
        let exponent = format!("{:e}", n);
        out.push_str(if exponent.len() < plain.len() {
            &exponent
        } else {
            &plain
        });
    }
}

fn write_string(text: &str, out: &mut String) {
    out.push('"');
    for c in text.chars() {
        match c {
            '"' => out.push_str("\\\""),
            '\\' => out.push_str("\\\\"),
            '\n' => out.push_str("\\n"),
            '\r' => out.push_str("\\r"),
            '\t' => out.push_str("\\t"),
            c if (c as u32) < 0x20 => {
                let _ = write!(out, "\\u{:04x}", c as u32);
            }
            c => out.push(c),
        }
    }
    out.push('"');
}

/// Reads exactly one value, with spaces, tabs, line feeds and carriage returns around it; gives
/// the value or the sentence that says what is wrong and where (byte offsets count from 0).
pub fn parse(text: &str) -> Result<Json, String> {
    parse_bytes(text.as_bytes())
}

/// How deep arrays and objects may nest. A request is outside input, and the reader, the writer
/// and dropping a value each descend once a level.
const DEEPEST: usize = 256;

/// The reader works on bytes and checks each string it takes, so that it never gives text that is
/// not UTF-8, whatever it is handed.
fn parse_bytes(bytes: &[u8]) -> Result<Json, String> {
    let mut reader = Reader {
        bytes,
        pos: 0,
        depth: 0,
    };
    let value = reader.value()?;
    reader.skip_space();
    if reader.pos < bytes.len() {
        return Err(format!(
            "unexpected text after the value at byte {}",
            reader.pos
        ));
    }
    Ok(value)
}

struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
    depth: usize,
}

impl<'a> Reader<'a> {
    fn peek(&self) -> Option<u8> {
        self.bytes.get(self.pos).copied()
    }

    fn skip_space(&mut self) {
        while let Some(b' ' | b'\t' | b'\n' | b'\r') = self.peek() {
            self.pos += 1;
        }
    }

    fn value(&mut self) -> Result<Json, String> {
        self.skip_space();
        let first = match self.peek() {
            Some(b) => b,
            None => return Err("the text ended where a value was expected".to_string()),
        };
        match first {
            b'"' => self.string().map(Json::Str),
            b'[' => self.array(),
            b'{' => self.object(),
            b'-' | b'+' | b'.' | b'0'..=b'9' => self.number(),
            _ => {
                if let Some(value) = self.literal() {
                    return Ok(value);
                }
                Err(format!(
                    "unexpected {} at byte {}",
                    self.char_here(),
                    self.pos
                ))
            }
        }
    }

    fn literal(&mut self) -> Option<Json> {
        let rest = &self.bytes[self.pos..];
        let (word, value): (&[u8], Json) = if rest.starts_with(b"null") {
            (b"null", Json::Null)
        } else if rest.starts_with(b"true") {
            (b"true", Json::Bool(true))
        } else if rest.starts_with(b"false") {
            (b"false", Json::Bool(false))
        } else {
            return None;
        };
        self.pos += word.len();
        Some(value)
    }

    /// The character that starts at the reader's position, for a message.
    fn char_here(&self) -> String {
        let rest = &self.bytes[self.pos..];
        let len = match rest[0] {
            0xF0..=0xF7 => 4,
            0xE0..=0xEF => 3,
            0xC0..=0xDF => 2,
            _ => 1,
        };
        String::from_utf8_lossy(&rest[..len.min(rest.len())]).into_owned()
    }

    fn number(&mut self) -> Result<Json, String> {
        let start = self.pos;
        while let Some(b'-' | b'+' | b'.' | b'e' | b'E' | b'0'..=b'9') = self.peek() {
            self.pos += 1;
        }
        let run = &self.bytes[start..self.pos];
        if let Some(whole) = short_whole(run) {
            return Ok(Json::Num(whole));
        }
        // Only ASCII was taken, so the run is text.
        let run = std::str::from_utf8(run).unwrap_or_default();
        run.parse::<f64>()
            .map(Json::Num)
            .map_err(|_| format!("{} is not a number", run))
    }

    fn enter(&mut self) -> Result<(), String> {
        self.depth += 1;
        if self.depth > DEEPEST {
            return Err(format!(
                "arrays and objects nest more than {} deep at byte {}",
                DEEPEST, self.pos
            ));
        }
        self.pos += 1;
        Ok(())
    }

    fn array(&mut self) -> Result<Json, String> {
        self.items(b']', Self::value).map(Json::Arr)
    }

    fn object(&mut self) -> Result<Json, String> {
        self.items(b'}', Self::pair).map(Json::Obj)
    }

    /// The items of the array or object whose opening bracket is at the reader's position, each
    /// read by `item`, with commas between them up to `close`.
    fn items<T>(
        &mut self,
        close: u8,
        item: fn(&mut Self) -> Result<T, String>,
    ) -> Result<Vec<T>, String> {
        self.enter()?;
        let mut items = Vec::new();
        self.skip_space();
        if self.peek() == Some(close) {
            self.pos += 1;
        } else {
            loop {
                items.push(item(self)?);
                self.skip_space();
                match self.peek() {
                    Some(b',') => self.pos += 1,
                    Some(b) if b == close => {
                        self.pos += 1;
                        break;
                    }
                    _ => {
                        return Err(format!(
                            "expected , or {} at byte {}",
                            close as char, self.pos
                        ))
                    }
                }
            }
        }
        self.depth -= 1;
        Ok(items)
    }

    /// One key and value of an object.
    fn pair(&mut self) -> Result<(String, Json), String> {
        self.skip_space();
        if self.peek() != Some(b'"') {
            return Err(format!("expected a string at byte {}", self.pos));
        }
        let key = self.string()?;
        self.skip_space();
        if self.peek() != Some(b':') {
            return Err(format!("expected : at byte {}", self.pos));
        }
        self.pos += 1;
        Ok((key, self.value()?))
    }

    /// A string whose opening quote is at the reader's position, its escapes undone.
    fn string(&mut self) -> Result<String, String> {
        self.pos += 1;
        let mut out: Vec<u8> = Vec::new();
        loop {
            let start = self.pos;
            while let Some(b) = self.peek() {
                if b == b'"' || b == b'\\' {
                    break;
                }
                self.pos += 1;
            }
            out.extend_from_slice(&self.bytes[start..self.pos]);
            match self.peek() {
                None => return Err("a string was not closed".to_string()),
                Some(b'"') => {
                    self.pos += 1;
                    return String::from_utf8(out).map_err(|_| "a string is not UTF-8".to_string());
                }
                Some(_) => self.escape(&mut out)?,
            }
        }
    }

    /// Undoes the escape whose backslash is at the reader's position.
    fn escape(&mut self, out: &mut Vec<u8>) -> Result<(), String> {
        self.pos += 1;
        let code = match self.peek() {
            Some(b) => b,
            None => return Err("a string ended in a backslash".to_string()),
        };
        let plain = match code {
            b'"' => b'"',
            b'\\' => b'\\',
            b'/' => b'/',
            b'b' => 0x08,
            b'f' => 0x0C,
            b'n' => b'\n',
            b'r' => b'\r',
            b't' => b'\t',
            b'u' => {
                self.pos += 1;
                let c = self.unicode_escape()?;
                let mut utf8 = [0u8; 4];
                out.extend_from_slice(c.encode_utf8(&mut utf8).as_bytes());
                return Ok(());
            }
            _ => return Err(format!("`\\{}` is not an escape", self.char_here())),
        };
        out.push(plain);
        self.pos += 1;
        Ok(())
    }

    /// The character of a \u escape whose four digits start at the reader's position. A high
    /// surrogate followed by the escape of a low one is the pair's character; any other surrogate
    /// is no character and becomes U+FFFD.
    fn unicode_escape(&mut self) -> Result<char, String> {
        let first = self.four_hex(self.pos).ok_or_else(four_digits_needed)?;
        self.pos += 4;
        if (0xD800..0xDC00).contains(&first) {
            let rest = &self.bytes[self.pos..];
            if rest.starts_with(b"\\u") {
                if let Some(second) = self.four_hex(self.pos + 2) {
                    if (0xDC00..0xE000).contains(&second) {
                        self.pos += 6;
                        let code = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
                        return Ok(char::from_u32(code).unwrap_or('\u{FFFD}'));
                    }
                }
            }
        }
        Ok(char::from_u32(first).unwrap_or('\u{FFFD}'))
    }

    fn four_hex(&self, at: usize) -> Option<u32> {
        let digits = self.bytes.get(at..at + 4)?;
        digits
            .iter()
            .try_fold(0u32, |acc, &d| Some(acc * 16 + (d as char).to_digit(16)?))
    }
}

/// The value of a run that is a whole number of at most 15 digits, with or without a minus: most
/// numbers of a request (pixel runs, sizes, indices), read without the general number reader. At
/// that length the value is exact, as the general reader would give it.
fn short_whole(run: &[u8]) -> Option<f64> {
    let (negative, digits) = match run.split_first() {
        Some((b'-', rest)) => (true, rest),
        _ => (false, run),
    };
    if digits.is_empty() || digits.len() > 15 {
        return None;
    }
    let mut value: i64 = 0;
    for &d in digits {
        if !d.is_ascii_digit() {
            return None;
        }
        value = value * 10 + i64::from(d - b'0');
    }
    let value = value as f64;
    Some(if negative { -value } else { value })
}

fn four_digits_needed() -> String {
    "a \\u escape needs four hex digits".to_string()
}

#[cfg(test)]
mod tests {
    use super::*;

    fn obj(pairs: &[(&str, Json)]) -> Json {
        Json::Obj(
            pairs
                .iter()
                .map(|(k, v)| (k.to_string(), v.clone()))
                .collect(),
        )
    }

    #[test]
    fn the_reader_refuses_with_its_sentences() {
        let cases: &[(&[u8], &str)] = &[
            (b"1 2", "unexpected text after the value at byte 2"),
            (b"", "the text ended where a value was expected"),
            (b"  \t\r\n", "the text ended where a value was expected"),
            (b"[1,", "the text ended where a value was expected"),
            (b"{\"a\":", "the text ended where a value was expected"),
            (b"[1 2]", "expected , or ] at byte 3"),
            (b"[1", "expected , or ] at byte 2"),
            (b"{\"a\" 1}", "expected : at byte 5"),
            (b"{\"a\":1 \"b\":2}", "expected , or } at byte 7"),
            (b"{\"a\":1", "expected , or } at byte 6"),
            (b"1.2.3", "1.2.3 is not a number"),
            (b"[-]", "- is not a number"),
            (b"1e", "1e is not a number"),
            (b"nul", "unexpected n at byte 0"),
            (b"[1,]", "unexpected ] at byte 3"),
            (b"[\xc3\xa9]", "unexpected \u{e9} at byte 1"),
            (b"{1:2}", "expected a string at byte 1"),
            (b"{\"a\":1,}", "expected a string at byte 7"),
            (b"{", "expected a string at byte 1"),
            (b"\"abc", "a string was not closed"),
            (b"\"abc\\", "a string ended in a backslash"),
            (b"\"\\u12\"", "a \\u escape needs four hex digits"),
            (b"\"\\u12", "a \\u escape needs four hex digits"),
            (b"\"\\u12g4\"", "a \\u escape needs four hex digits"),
            (b"\"\\x\"", "`\\x` is not an escape"),
            (b"\"\\\xc3\xa9\"", "`\\\u{e9}` is not an escape"),
            (b"\"\xff\"", "a string is not UTF-8"),
        ];
        for (text, sentence) in cases {
            assert_eq!(
                parse_bytes(text),
                Err(sentence.to_string()),
                "reading {:?}",
                String::from_utf8_lossy(text)
            );
        }
    }

    #[test]
    fn the_reader_takes_values_with_space_around_them() {
        let text = " \t\r\n{\"b\":[1, -2.5e3 ,true,false,null],\"a\":\"x\",\"b\":{}} \n";
        let value = parse(text).unwrap();
        let expected = obj(&[
            (
                "b",
                Json::Arr(vec![
                    Json::Num(1.0),
                    Json::Num(-2500.0),
                    Json::Bool(true),
                    Json::Bool(false),
                    Json::Null,
                ]),
            ),
            ("a", Json::Str("x".into())),
            ("b", obj(&[])),
        ]);
        assert_eq!(value, expected);
        // The first pair of a repeated key counts.
        assert_eq!(
            value.get("b").and_then(|b| b.as_array()).map(|a| a.len()),
            Some(5)
        );
        assert_eq!(parse("[]"), Ok(Json::Arr(vec![])));
        assert_eq!(parse(" { } "), Ok(obj(&[])));
        assert_eq!(parse("+1"), Ok(Json::Num(1.0)));
        assert_eq!(parse(".5"), Ok(Json::Num(0.5)));
        assert_eq!(parse("1E2"), Ok(Json::Num(100.0)));
        assert_eq!(parse("007"), Ok(Json::Num(7.0)));
        assert_eq!(
            parse("-999999999999999"),
            Ok(Json::Num(-999_999_999_999_999.0))
        );
        assert_eq!(
            parse("12345678901234567"),
            Ok(Json::Num(12_345_678_901_234_567.0))
        );
        assert!(parse("-0").unwrap().as_f64().unwrap().is_sign_negative());
    }

    #[test]
    fn the_reader_undoes_escapes() {
        let cases: &[(&str, &str)] = &[
            (r#""\"\\\/\b\f\n\r\t""#, "\"\\/\u{8}\u{c}\n\r\t"),
            (r#""\u00e9\u0041""#, "\u{e9}A"),
            (r#""\ud83d\ude00""#, "\u{1f600}"),
            (r#""\ud83d""#, "\u{fffd}"),
            (r#""\ude00x""#, "\u{fffd}x"),
            (r#""\ud83d\u0041""#, "\u{fffd}A"),
            ("\"caf\u{e9} \u{1f600}\"", "caf\u{e9} \u{1f600}"),
        ];
        for (text, expected) in cases {
            assert_eq!(
                parse(text),
                Ok(Json::Str(expected.to_string())),
                "reading {}",
                text
            );
        }
    }

    #[test]
    fn the_reader_bounds_how_deep_values_nest() {
        let deepest = format!("{}{}", "[".repeat(DEEPEST), "]".repeat(DEEPEST));
        assert!(parse(&deepest).is_ok());
        let deeper = format!("{}[1]", "[{\"a\":".repeat(DEEPEST / 2));
        assert_eq!(
            parse(&deeper),
            Err(format!(
                "arrays and objects nest more than 256 deep at byte {}",
                6 * 128
            ))
        );
        let flood = "[".repeat(100_000);
        assert!(parse(&flood)
            .unwrap_err()
            .starts_with("arrays and objects nest more than 256"));
    }

    #[test]
    fn the_writer_writes_numbers_a_reader_takes_back() {
        let cases: &[(f64, &str)] = &[
            (3.0, "3"),
            (-2.0, "-2"),
            (-0.0, "0"),
            (0.5, "0.5"),
            (-1.25, "-1.25"),
            (0.1, "0.1"),
            (999_999_999_999_999.0, "999999999999999"),
            (1e15, "1e15"),
            (-1e15, "-1e15"),
            (1.5e15, "1.5e15"),
            (1e300, "1e300"),
            (1e-7, "1e-7"),
            (123_456.789, "123456.789"),
            (f64::MAX, "1.7976931348623157e308"),
            (f64::NAN, "null"),
            (f64::INFINITY, "null"),
            (f64::NEG_INFINITY, "null"),
        ];
        for (n, text) in cases {
            assert_eq!(Json::Num(*n).to_text(), *text);
            if n.is_finite() {
                assert_eq!(parse(text), Ok(Json::Num(*n)), "reading back {}", text);
            }
        }
    }

    #[test]
    fn every_finite_number_reads_back_from_its_text() {
        let mut state: u64 = 0x9E37_79B9_7F4A_7C15;
        for _ in 0..20_000 {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            let n = f64::from_bits(state);
            if !n.is_finite() {
                continue;
            }
            let text = Json::Num(n).to_text();
            assert_eq!(parse(&text), Ok(Json::Num(n)), "reading back {}", text);
        }
    }

    #[test]
    fn the_writer_escapes_strings_and_keeps_key_order() {
        let value = obj(&[
            (
                "z",
                Json::Str("a\"b\\c\nd\re\tf\u{1}\u{1f}\u{7f}\u{e9}/".into()),
            ),
            (
                "a",
                Json::Arr(vec![
                    Json::Null,
                    Json::Bool(true),
                    Json::Bool(false),
                    obj(&[]),
                ]),
            ),
            ("m", Json::Arr(vec![])),
        ]);
        let text = value.to_text();
        assert_eq!(
            text,
            "{\"z\":\"a\\\"b\\\\c\\nd\\re\\tf\\u0001\\u001f\u{7f}\u{e9}/\",\
             \"a\":[null,true,false,{}],\"m\":[]}"
        );
        assert_eq!(parse(&text), Ok(value));
    }

    #[test]
    fn values_answer_their_readers() {
        let value =
            parse(r#"{"select":{"low":2,"high":2.5},"n":-3,"kind":{"int":7},"s":"t"}"#).unwrap();
        assert_eq!(value.at("select.low").and_then(Json::as_i64), Some(2));
        assert_eq!(value.at("select.high").and_then(Json::as_i64), None);
        assert_eq!(value.at("select.high").and_then(Json::as_f64), Some(2.5));
        assert_eq!(value.at("select.mid"), None);
        assert_eq!(value.at("n.x"), None);
        assert_eq!(value.at("n").and_then(Json::as_i64), Some(-3));
        assert_eq!(value.get("s").and_then(Json::as_str), Some("t"));
        assert_eq!(value.get("s").and_then(Json::as_bool), None);
        assert_eq!(
            value.get("kind").and_then(Json::tagged),
            Some(("int", &Json::Num(7.0)))
        );
        assert_eq!(value.tagged(), None);
        assert_eq!(Json::Null.tagged(), None);
        assert!(Json::Null.is_null() && !Json::Bool(false).is_null());
        assert_eq!(Json::Num(1e19).as_i64(), None);
        assert_eq!(
            Json::Num(-9_223_372_036_854_775_808.0).as_i64(),
            Some(i64::MIN)
        );
        assert_eq!(Json::Num(f64::NAN).as_i64(), None);
        assert_eq!(Json::Arr(vec![]).get("a"), None);
    }
}
