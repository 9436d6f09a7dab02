//! Reaching outside the engine: files under the inspection's folder, TCP connections, this
//! machine's secrets and random bytes.
//!
//! Each call but `random` needs its line in the node's `node.toml` [capabilities], and the engine
//! will not start a node that uses one without it: `files = "write"` for `append`, `read`, `list`
//! and `remove`; `net = ["tcp"]` for `Tcp`; `secrets = true` for `secret`.
//!
//! Everything here can say no, and saying no is not a bug: a full disk or a server that is down
//! is the world, not the node's code. A node answers absent then (an unset output, or
//! `absent_because` with the reason) rather than an error. In a preview nothing leaves the engine:
//! writing and connecting answer `IoError::Dry` with what would have happened.

use std::fmt;

/// Why the engine said no. Each holds the engine's sentence.
#[derive(Debug, Clone, PartialEq, Eq)]
pub enum IoError {
    /// A preview: nothing was written or sent; the text is what would have been.
    Dry(String),
    /// The path, host or argument was refused: outside the inspection's folder, not a port.
    Refused(String),
    /// The machine said no: a full disk, a connection refused or reset.
    Failed(String),
    /// The time ran out, the node's own or what was left of its budget.
    Timeout(String),
    /// No such file, or no such secret.
    Missing(String),
    /// The connection was closed, or never opened.
    Closed(String),
    /// Asked while the node was being set up, which happens on every keystroke in the editor.
    NotNow(String),
}

pub type IoResult<T> = Result<T, IoError>;

impl IoError {
    /// The engine's sentence.
    pub fn text(&self) -> &str {
        match self {
            IoError::Dry(text)
            | IoError::Refused(text)
            | IoError::Failed(text)
            | IoError::Timeout(text)
            | IoError::Missing(text)
            | IoError::Closed(text)
            | IoError::NotNow(text) => text,
        }
    }

    /// Whether this is a preview's answer, where nothing left the engine.
    pub fn is_dry(&self) -> bool {
        matches!(self, IoError::Dry(_))
    }

    /// The error of an import's negative code; a code the engine does not name reads as failed.
    fn from_code(code: i32, text: String) -> IoError {
        match code {
            -1 => IoError::Refused(text),
            -3 => IoError::Timeout(text),
            -4 => IoError::Dry(text),
            -5 => IoError::NotNow(text),
            -6 => IoError::Missing(text),
            -7 => IoError::Closed(text),
            _ => IoError::Failed(text),
        }
    }
}

impl fmt::Display for IoError {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(self.text())
    }
}

impl std::error::Error for IoError {}

/// Adds the bytes to the end of the file at `path`, relative to the inspection's folder, creating
/// the file and its folders.
pub fn append(path: &str, bytes: &[u8]) -> IoResult<()> {
    let (path_ptr, path_len) = text_arg(path)?;
    let (data_ptr, data_len) = bytes_arg(bytes)?;
    checked(unsafe { host::file_append(path_ptr, path_len, data_ptr, data_len) }).map(|_| ())
}

/// Up to `max` bytes from the start of the file at `path`.
pub fn read(path: &str, max: usize) -> IoResult<Vec<u8>> {
    let (path_ptr, path_len) = text_arg(path)?;
    let cap = max.min(i32::MAX as usize);
    let mut data: Vec<u8> = Vec::with_capacity(cap);
    let got =
        checked(unsafe { host::file_read(path_ptr, path_len, data.as_mut_ptr(), cap as i32) })?;
    // The engine wrote `got` bytes, never more than the room it was given.
    unsafe { data.set_len((got as usize).min(cap)) };
    Ok(data)
}

/// The most the names of one folder may take: one per line.
const LIST_ROOM: usize = 256 * 1024;

/// The names of the files in the folder at `path` ("." for the inspection's own), sorted; a
/// folder that is not there holds nothing.
pub fn list(path: &str) -> IoResult<Vec<String>> {
    let (path_ptr, path_len) = text_arg(path)?;
    let mut room = vec![0u8; LIST_ROOM];
    let got = checked(unsafe {
        host::file_list(path_ptr, path_len, room.as_mut_ptr(), LIST_ROOM as i32)
    })?;
    Ok(names_of(&room[..(got as usize).min(LIST_ROOM)]))
}

/// The names of a listing, one per line: empty lines dropped, sorted.
fn names_of(listing: &[u8]) -> Vec<String> {
    let mut names: Vec<String> = String::from_utf8_lossy(listing)
        .split('\n')
        .filter(|name| !name.is_empty())
        .map(str::to_string)
        .collect();
    names.sort();
    names
}

/// Removes the file at `path`.
pub fn remove(path: &str) -> IoResult<()> {
    let (path_ptr, path_len) = text_arg(path)?;
    checked(unsafe { host::file_remove(path_ptr, path_len) }).map(|_| ())
}

/// The most one secret may take.
const SECRET_ROOM: usize = 4096;

/// The secret called `name` in this machine's secrets file, as text.
pub fn secret(name: &str) -> IoResult<String> {
    let (name_ptr, name_len) = text_arg(name)?;
    let mut room = [0u8; SECRET_ROOM];
    let got = checked(unsafe {
        host::secret(name_ptr, name_len, room.as_mut_ptr(), SECRET_ROOM as i32)
    })?;
    Ok(String::from_utf8_lossy(&room[..(got as usize).min(SECRET_ROOM)]).into_owned())
}

/// Fills the buffer with random bytes from the machine's own generator.
pub fn random(buffer: &mut [u8]) -> IoResult<()> {
    for chunk in buffer.chunks_mut(CHUNK) {
        checked(unsafe { host::random_bytes(chunk.as_mut_ptr(), chunk.len() as i32) })?;
    }
    Ok(())
}

/// A TCP connection the node opened. It is closed when dropped; the engine closes what is left
/// when the node stops.
#[derive(Debug)]
pub struct Tcp {
    handle: i32,
}

impl Tcp {
    /// Opens a connection, waiting at most `timeout_ms` and never past the node's budget. A host
    /// given as an IP address is reliable on a line: a name is looked up first.
    pub fn connect(host: &str, port: u16, timeout_ms: u32) -> IoResult<Tcp> {
        let (host_ptr, host_len) = text_arg(host)?;
        let handle = checked(unsafe {
            host::tcp_open(host_ptr, host_len, i32::from(port), wait_arg(timeout_ms))
        })?;
        Ok(Tcp { handle })
    }

    /// Sends all of the bytes.
    pub fn send(&self, bytes: &[u8], timeout_ms: u32) -> IoResult<()> {
        for chunk in bytes.chunks(CHUNK) {
            checked(unsafe {
                host::tcp_send(
                    self.handle,
                    chunk.as_ptr(),
                    chunk.len() as i32,
                    wait_arg(timeout_ms),
                )
            })?;
        }
        Ok(())
    }

    /// What arrived, up to the buffer's length; 0 is the other end closing.
    pub fn recv(&self, buffer: &mut [u8], timeout_ms: u32) -> IoResult<usize> {
        let cap = buffer.len().min(CHUNK);
        let got = checked(unsafe {
            host::tcp_recv(
                self.handle,
                buffer.as_mut_ptr(),
                cap as i32,
                wait_arg(timeout_ms),
            )
        })?;
        Ok((got as usize).min(cap))
    }

    /// Exactly `n` bytes, receiving as often as it takes; the other end closing on the way is
    /// `IoError::Closed`.
    pub fn recv_exact(&self, n: usize, timeout_ms: u32) -> IoResult<Vec<u8>> {
        receive_exactly(n, |room| self.recv(room, timeout_ms))
    }
}

impl Drop for Tcp {
    fn drop(&mut self) {
        // A connection the engine already closed answers no connection, which is no harm here.
        let _ = unsafe { host::tcp_close(self.handle) };
    }
}

/// Fills `n` bytes from repeated receives; a receive of 0 bytes is the other end closing.
fn receive_exactly(
    n: usize,
    mut receive: impl FnMut(&mut [u8]) -> IoResult<usize>,
) -> IoResult<Vec<u8>> {
    let mut data = vec![0u8; n];
    let mut filled = 0;
    while filled < n {
        let got = receive(&mut data[filled..])?;
        if got == 0 {
            return Err(IoError::Closed(
                "the other end closed the connection".to_string(),
            ));
        }
        filled += got;
    }
    Ok(data)
}

/// The most one import call is handed at once, so that every length fits its i32.
const CHUNK: usize = 1 << 30;

fn text_arg(text: &str) -> IoResult<(*const u8, i32)> {
    bytes_arg(text.as_bytes())
}

fn bytes_arg(bytes: &[u8]) -> IoResult<(*const u8, i32)> {
    if bytes.len() > i32::MAX as usize {
        return Err(IoError::Refused(format!(
            "{} bytes are more than the engine takes in one call",
            bytes.len()
        )));
    }
    Ok((bytes.as_ptr(), bytes.len() as i32))
}

fn wait_arg(timeout_ms: u32) -> i32 {
    timeout_ms.min(i32::MAX as u32) as i32
}

/// The import's answer when it is not negative, else the error of its code with the engine's
/// sentence for it.
fn checked(code: i32) -> IoResult<i32> {
    if code >= 0 {
        return Ok(code);
    }
    let mut room = [0u8; SENTENCE_ROOM];
    let written = unsafe { host::io_error(room.as_mut_ptr(), SENTENCE_ROOM as i32) };
    Err(IoError::from_code(code, sentence_of(&room, written)))
}

/// The room for the sentence of a refused call.
const SENTENCE_ROOM: usize = 1024;

/// The sentence in the first `written` bytes of `room`, invalid UTF-8 replaced.
fn sentence_of(room: &[u8], written: i32) -> String {
    let len = written.clamp(0, room.len() as i32) as usize;
    String::from_utf8_lossy(&room[..len]).into_owned()
}

#[cfg(target_arch = "wasm32")]
mod host {
    #[link(wasm_import_module = "velmor")]
    extern "C" {
        pub fn io_error(dst: *mut u8, cap: i32) -> i32;
        pub fn random_bytes(dst: *mut u8, len: i32) -> i32;
        pub fn file_append(path: *const u8, path_len: i32, data: *const u8, data_len: i32) -> i32;
        pub fn file_read(path: *const u8, path_len: i32, dst: *mut u8, cap: i32) -> i32;
        pub fn file_list(path: *const u8, path_len: i32, dst: *mut u8, cap: i32) -> i32;
        pub fn file_remove(path: *const u8, path_len: i32) -> i32;
        pub fn secret(name: *const u8, name_len: i32, dst: *mut u8, cap: i32) -> i32;
        pub fn tcp_open(host: *const u8, host_len: i32, port: i32, timeout_ms: i32) -> i32;
        pub fn tcp_send(handle: i32, data: *const u8, len: i32, timeout_ms: i32) -> i32;
        pub fn tcp_recv(handle: i32, dst: *mut u8, cap: i32, timeout_ms: i32) -> i32;
        pub fn tcp_close(handle: i32) -> i32;
    }
}

/// Outside WebAssembly (a node's own unit tests on the developer's machine) there is no engine:
/// every call fails, with the code of a failure and a sentence that says why.
#[cfg(not(target_arch = "wasm32"))]
mod host {
    const FAILED: i32 = -2;
    const NO_ENGINE: &[u8] = b"there is no engine outside WebAssembly";

    pub unsafe fn io_error(dst: *mut u8, cap: i32) -> i32 {
        let len = NO_ENGINE.len().min(cap.max(0) as usize);
        std::ptr::copy_nonoverlapping(NO_ENGINE.as_ptr(), dst, len);
        len as i32
    }
    pub unsafe fn random_bytes(_dst: *mut u8, _len: i32) -> i32 {
        FAILED
    }
    pub unsafe fn file_append(_path: *const u8, _len: i32, _data: *const u8, _n: i32) -> i32 {
        FAILED
    }
    pub unsafe fn file_read(_path: *const u8, _len: i32, _dst: *mut u8, _cap: i32) -> i32 {
        FAILED
    }
    pub unsafe fn file_list(_path: *const u8, _len: i32, _dst: *mut u8, _cap: i32) -> i32 {
        FAILED
    }
    pub unsafe fn file_remove(_path: *const u8, _len: i32) -> i32 {
        FAILED
    }
    pub unsafe fn secret(_name: *const u8, _len: i32, _dst: *mut u8, _cap: i32) -> i32 {
        FAILED
    }
    pub unsafe fn tcp_open(_host: *const u8, _len: i32, _port: i32, _timeout_ms: i32) -> i32 {
        FAILED
    }
    pub unsafe fn tcp_send(_handle: i32, _data: *const u8, _len: i32, _timeout_ms: i32) -> i32 {
        FAILED
    }
    pub unsafe fn tcp_recv(_handle: i32, _dst: *mut u8, _cap: i32, _timeout_ms: i32) -> i32 {
        FAILED
    }
    pub unsafe fn tcp_close(_handle: i32) -> i32 {
        FAILED
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn no_engine() -> IoError {
        IoError::Failed("there is no engine outside WebAssembly".to_string())
    }

    #[test]
    fn outside_webassembly_every_call_fails_for_want_of_an_engine() {
        assert_eq!(append("log.csv", b"1\n"), Err(no_engine()));
        assert_eq!(read("log.csv", 16), Err(no_engine()));
        assert_eq!(list("."), Err(no_engine()));
        assert_eq!(remove("log.csv"), Err(no_engine()));
        assert_eq!(secret("db"), Err(no_engine()));
        assert_eq!(random(&mut [0u8; 8]), Err(no_engine()));
        assert_eq!(
            Tcp::connect("127.0.0.1", 5020, 100).unwrap_err(),
            no_engine()
        );
        let error = append("log.csv", b"").unwrap_err();
        assert_eq!(error.to_string(), "there is no engine outside WebAssembly");
        assert!(!error.is_dry());
    }

    #[test]
    fn codes_read_as_their_errors() {
        let cases: &[(i32, IoError)] = &[
            (-1, IoError::Refused("s".into())),
            (-2, IoError::Failed("s".into())),
            (-3, IoError::Timeout("s".into())),
            (-4, IoError::Dry("s".into())),
            (-5, IoError::NotNow("s".into())),
            (-6, IoError::Missing("s".into())),
            (-7, IoError::Closed("s".into())),
            (-8, IoError::Failed("s".into())),
            (i32::MIN, IoError::Failed("s".into())),
        ];
        for (code, error) in cases {
            let read = IoError::from_code(*code, "s".to_string());
            assert_eq!(&read, error, "code {}", code);
            assert_eq!(read.text(), "s");
            assert_eq!(read.is_dry(), *code == -4);
        }
    }

    #[test]
    fn the_sentence_is_what_the_engine_wrote_with_bad_bytes_replaced() {
        let mut room = [0u8; SENTENCE_ROOM];
        room[..6].copy_from_slice(b"caf\xc3\xa9!");
        assert_eq!(sentence_of(&room, 6), "caf\u{e9}!");
        // Cut inside a character, as a sentence longer than the room is.
        assert_eq!(sentence_of(&room, 4), "caf\u{fffd}");
        assert_eq!(sentence_of(&room, -3), "");
        assert_eq!(sentence_of(&room, 5000).len(), SENTENCE_ROOM);
    }

    #[test]
    fn a_listing_is_sorted_without_empty_lines() {
        assert_eq!(names_of(b"b.csv\n\na.csv\n"), vec!["a.csv", "b.csv"]);
        assert_eq!(names_of(b""), Vec::<String>::new());
        assert_eq!(names_of(b"\n\n"), Vec::<String>::new());
    }

    #[test]
    fn receiving_exactly_gathers_pieces_until_the_other_end_closes() {
        let mut pieces = vec![b"he".to_vec(), b"llo".to_vec()].into_iter();
        let mut serve = |room: &mut [u8]| -> IoResult<usize> {
            match pieces.next() {
                Some(piece) => {
                    room[..piece.len()].copy_from_slice(&piece);
                    Ok(piece.len())
                }
                None => Ok(0),
            }
        };
        assert_eq!(receive_exactly(5, &mut serve), Ok(b"hello".to_vec()));
        let mut pieces = vec![b"he".to_vec()].into_iter();
        let short = receive_exactly(5, |room: &mut [u8]| {
            Ok(pieces
                .next()
                .map(|p| {
                    room[..p.len()].copy_from_slice(&p);
                    p.len()
                })
                .unwrap_or(0))
        });
        assert_eq!(
            short,
            Err(IoError::Closed(
                "the other end closed the connection".into()
            ))
        );
        assert_eq!(receive_exactly(0, |_: &mut [u8]| Ok(0)), Ok(vec![]));
        let failed = receive_exactly(3, |_: &mut [u8]| Err(IoError::Timeout("late".into())));
        assert_eq!(failed, Err(IoError::Timeout("late".into())));
    }
}
