//! The Velmor node SDK: a node of your own is one Rust function from its parameters to its
//! answers.
//!
//! `velmor node build` writes `src/manifest.rs` from the node's `node.toml`: a `Settings` type
//! (what can be set), a `Params` type (the settings, the inputs and the regions) and an `Outputs`
//! type (one optional field per port). You write the function and name it in [`export!`]; this
//! crate does the rest: the module's exports, its buffers, the JSON the engine speaks and the
//! calls into the engine.
//!
//! Three rules hold throughout:
//! - Nothing found is an output left unset, never a zero and never an error: the engine shows it
//!   as absent, and everything after it knows the part was not measured.
//! - A required input is never missing: the engine does not call a node whose required input is
//!   absent, so required inputs are plain values.
//! - An error is a bug, the node's or the picture's: the engine records it as a fault on this
//!   node and carries on with the rest of the inspection.
//!
//! Lengths and areas come from the picture ([`Image::length`], [`Image::area`]), so a calibrated
//! camera answers in mm and an uncalibrated one in pixels, with the same code.

pub mod io;
pub mod json;

pub use json::Json;

use std::fmt;
use std::ops::{Add, Mul, Sub};

/// The interface number a node built with this SDK declares.
pub const ABI: i32 = 2;

// --- Errors -------------------------------------------------------------------------------------

/// The node's own error: one message, which the engine records as this node's fault.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct Error {
    message: String,
}

impl Error {
    pub fn new(text: impl Into<String>) -> Error {
        Error {
            message: text.into(),
        }
    }

    /// The message.
    pub fn text(&self) -> &str {
        &self.message
    }
}

impl fmt::Display for Error {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(&self.message)
    }
}

/// Every standard error converts by its text, so `?` works on them in a node.
impl<E: std::error::Error> From<E> for Error {
    fn from(error: E) -> Error {
        Error::new(error.to_string())
    }
}

pub type Result<T> = std::result::Result<T, Error>;

/// Returns at once from the function with an [`Error`] holding the formatted message.
#[macro_export]
macro_rules! refuse {
    ($($arg:tt)*) => {
        return ::core::result::Result::Err($crate::Error::new(::std::format!($($arg)*)))
    };
}

// --- Quantities ---------------------------------------------------------------------------------

/// A number with its dimension as five exponents fixed in the type: length, angle, time,
/// intensity, count. A quantity of one dimension cannot be given where another is expected.
#[derive(Debug, Clone, Copy, PartialEq, PartialOrd)]
pub struct Quantity<const L: i8, const A: i8, const T: i8, const I: i8, const C: i8> {
    pub value: f64,
    /// True when a length in it is in mm, false when in pixels.
    pub calibrated: bool,
}

pub type Ratio = Quantity<0, 0, 0, 0, 0>;
pub type Length = Quantity<1, 0, 0, 0, 0>;
pub type Area = Quantity<2, 0, 0, 0, 0>;
pub type Angle = Quantity<0, 1, 0, 0, 0>;
pub type Time = Quantity<0, 0, 1, 0, 0>;
pub type Intensity = Quantity<0, 0, 0, 1, 0>;
pub type Count = Quantity<0, 0, 0, 0, 1>;

impl<const L: i8, const A: i8, const T: i8, const I: i8, const C: i8> Quantity<L, A, T, I, C> {
    /// The exponents of length, angle, time, intensity and count.
    pub const DIM: [i8; 5] = [L, A, T, I, C];

    /// An uncalibrated quantity.
    pub fn new(value: f64) -> Self {
        Quantity {
            value,
            calibrated: false,
        }
    }
}

impl Angle {
    /// An angle in degrees.
    pub fn degrees(value: f64) -> Angle {
        Angle::new(value)
    }
}

impl<const L: i8, const A: i8, const T: i8, const I: i8, const C: i8> Add
    for Quantity<L, A, T, I, C>
{
    type Output = Self;
    fn add(self, other: Self) -> Self {
        Quantity {
            value: self.value + other.value,
            calibrated: self.calibrated && other.calibrated,
        }
    }
}

impl<const L: i8, const A: i8, const T: i8, const I: i8, const C: i8> Sub
    for Quantity<L, A, T, I, C>
{
    type Output = Self;
    fn sub(self, other: Self) -> Self {
        Quantity {
            value: self.value - other.value,
            calibrated: self.calibrated && other.calibrated,
        }
    }
}

impl<const L: i8, const A: i8, const T: i8, const I: i8, const C: i8> Mul<f64>
    for Quantity<L, A, T, I, C>
{
    type Output = Self;
    fn mul(self, factor: f64) -> Self {
        Quantity {
            value: self.value * factor,
            calibrated: self.calibrated,
        }
    }
}

// --- Pictures -----------------------------------------------------------------------------------

/// A picture the engine lent the node. Its pixels stay in the engine until read.
#[derive(Debug, Clone, PartialEq)]
pub struct Image {
    handle: u32,
    width: u32,
    height: u32,
    channels: u32,
    mm_per_px: Option<f64>,
}

/// Pixels copied out of a picture, addressed in the picture's coordinates.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct Window {
    pub x: u32,
    pub y: u32,
    pub width: u32,
    pub height: u32,
    pub channels: u32,
    /// Row by row, `channels` bytes per pixel.
    pub data: Vec<u8>,
}

/// A picture the node made, for an `image` output.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct Picture {
    like: Option<u32>,
    width: u32,
    height: u32,
    channels: u32,
    data: Vec<u8>,
}

fn check_channels(channels: u32) -> Result<()> {
    if channels != 1 && channels != 3 {
        refuse!("a picture has 1 or 3 channels, not {}", channels);
    }
    Ok(())
}

fn check_picture_length(width: u32, height: u32, channels: u32, given: usize) -> Result<()> {
    let wanted = width as u64 * height as u64 * channels as u64;
    if wanted != given as u64 {
        refuse!(
            "a {}x{} picture with {} channel(s) is {} bytes, and this is {}",
            width,
            height,
            channels,
            wanted,
            given
        );
    }
    Ok(())
}

impl Image {
    pub fn width(&self) -> u32 {
        self.width
    }

    pub fn height(&self) -> u32 {
        self.height
    }

    pub fn channels(&self) -> u32 {
        self.channels
    }

    /// Whether the picture has a scale in mm per pixel.
    pub fn is_calibrated(&self) -> bool {
        self.mm_per_px.is_some()
    }

    /// `px` pixels as a length: in mm on a calibrated picture, else in pixels.
    pub fn length(&self, px: f64) -> Length {
        match self.mm_per_px {
            Some(scale) => Length {
                value: px * scale,
                calibrated: true,
            },
            None => Length::new(px),
        }
    }

    /// `px2` square pixels as an area: in mm² on a calibrated picture, else in px².
    pub fn area(&self, px2: f64) -> Area {
        match self.mm_per_px {
            Some(scale) => Area {
                value: px2 * scale * scale,
                calibrated: true,
            },
            None => Area::new(px2),
        }
    }

    /// A point of the picture, carrying its scale.
    pub fn point(&self, x: f64, y: f64) -> Point {
        Point {
            x,
            y,
            mm_per_px: self.mm_per_px,
        }
    }

    /// Copies the rectangle out of the engine. Refused, never clamped, when it reaches off the
    /// picture.
    pub fn read(&self, x: u32, y: u32, w: u32, h: u32) -> Result<Window> {
        let inside = |start: u32, size: u32, side: u32| match start.checked_add(size) {
            Some(end) => end <= side,
            None => false,
        };
        if !inside(x, w, self.width) || !inside(y, h, self.height) {
            refuse!(
                "the rectangle {}x{} at ({}, {}) reaches off a {}x{} picture",
                w,
                h,
                x,
                y,
                self.width,
                self.height
            );
        }
        let mut window = Window {
            x,
            y,
            width: w,
            height: h,
            channels: self.channels,
            data: Vec::new(),
        };
        if w == 0 || h == 0 {
            return Ok(window);
        }
        let length = w as usize * h as usize * self.channels as usize;
        let mut data: Vec<u8> = Vec::with_capacity(length);
        let code = host::image_read(self.handle, x, y, w, h, data.as_mut_ptr());
        if code != 0 {
            refuse!("the engine refused to lend those pixels (code {})", code);
        }
        // The engine wrote all `length` bytes.
        unsafe { data.set_len(length) };
        window.data = data;
        Ok(window)
    }

    /// The whole picture.
    pub fn read_all(&self) -> Result<Window> {
        self.read(0, 0, self.width, self.height)
    }

    /// A picture of the same size, position and scale as this one, with the node's pixels.
    pub fn with_pixels(&self, channels: u32, data: Vec<u8>) -> Result<Picture> {
        check_channels(channels)?;
        check_picture_length(self.width, self.height, channels, data.len())?;
        Ok(Picture {
            like: Some(self.handle),
            width: self.width,
            height: self.height,
            channels,
            data,
        })
    }

    /// A picture of a size of its own. It has no mm scale and no way back to the camera's
    /// pixels: lengths measured on it are in pixels.
    pub fn new_picture(width: u32, height: u32, channels: u32, data: Vec<u8>) -> Result<Picture> {
        check_channels(channels)?;
        if width == 0 || height == 0 || width > 65536 || height > 65536 {
            refuse!(
                "a picture is 1 to 65536 pixels each way, and this is {}x{}",
                width,
                height
            );
        }
        check_picture_length(width, height, channels, data.len())?;
        Ok(Picture {
            like: None,
            width,
            height,
            channels,
            data,
        })
    }
}

impl Window {
    fn offset(&self, x: u32, y: u32) -> usize {
        assert!(
            x >= self.x && y >= self.y && x - self.x < self.width && y - self.y < self.height,
            "the point ({}, {}) lies outside the window {}x{} at ({}, {})",
            x,
            y,
            self.width,
            self.height,
            self.x,
            self.y
        );
        (((y - self.y) as usize * self.width as usize) + (x - self.x) as usize)
            * self.channels as usize
    }

    /// Brightness 0 to 255 at the picture point: the grey value, or for colour
    /// (299·red + 587·green + 114·blue) / 1000 rounded down, as every built-in node reckons it.
    pub fn luma(&self, x: u32, y: u32) -> u8 {
        let at = self.offset(x, y);
        if self.channels == 1 {
            return self.data[at];
        }
        let (r, g, b) = (
            self.data[at] as u32,
            self.data[at + 1] as u32,
            self.data[at + 2] as u32,
        );
        ((299 * r + 587 * g + 114 * b) / 1000) as u8
    }

    /// Red, green and blue at the picture point; a grey picture answers its grey three times.
    pub fn rgb(&self, x: u32, y: u32) -> (u8, u8, u8) {
        let at = self.offset(x, y);
        if self.channels == 1 {
            let grey = self.data[at];
            return (grey, grey, grey);
        }
        (self.data[at], self.data[at + 1], self.data[at + 2])
    }
}

impl Picture {
    pub fn width(&self) -> u32 {
        self.width
    }

    pub fn height(&self) -> u32 {
        self.height
    }

    pub fn channels(&self) -> u32 {
        self.channels
    }

    pub fn data(&self) -> &[u8] {
        &self.data
    }
}

// --- Regions and drawings -----------------------------------------------------------------------

/// One run of a region's pixels on row `y`; `x_end` is not included.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Span {
    pub y: u32,
    pub x_start: u32,
    pub x_end: u32,
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Op {
    Add,
    Subtract,
}

/// A shape of a region's outline or of a drawing. Angles are in degrees counter-clockwise.
#[derive(Debug, Clone, PartialEq)]
pub enum Shape {
    Rect {
        center: (f64, f64),
        size: (f64, f64),
        angle: f64,
    },
    Circle {
        center: (f64, f64),
        radius: f64,
    },
    Polygon(Vec<(f64, f64)>),
    /// Radii across and down; an inner of 0 is a disc, a sweep of 360 a whole ring; `start` is
    /// counter-clockwise with y down.
    Ring {
        center: (f64, f64),
        outer: (f64, f64),
        inner: (f64, f64),
        start: f64,
        sweep: f64,
    },
}

/// A region parameter as the engine placed it this frame.
#[derive(Debug, Clone, PartialEq)]
pub struct Region {
    path: String,
    spans: Vec<Span>,
    pixel_count: u64,
    outline: Vec<(Op, Shape)>,
    pose: [[f64; 3]; 3],
}

const IDENTITY: [[f64; 3]; 3] = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]];

impl Region {
    /// The region parameter's path.
    pub fn path(&self) -> &str {
        &self.path
    }

    /// Every (x, y) inside, row by row in run order.
    pub fn pixels(&self) -> impl Iterator<Item = (u32, u32)> + '_ {
        self.spans
            .iter()
            .flat_map(|span| (span.x_start..span.x_end).map(move |x| (x, span.y)))
    }

    /// The number of picture pixels inside.
    pub fn pixel_count(&self) -> u64 {
        self.pixel_count
    }

    /// No pixel of the picture is inside: nothing can be looked at.
    pub fn is_empty(&self) -> bool {
        self.pixel_count == 0
    }

    pub fn spans(&self) -> &[Span] {
        &self.spans
    }

    /// The smallest rectangle around the runs as (x, y, width, height).
    pub fn bounds(&self) -> Option<(u32, u32, u32, u32)> {
        let first = self.spans.first()?;
        let (mut x0, mut y0, mut x1, mut y1) = (first.x_start, first.y, first.x_end, first.y);
        for span in &self.spans {
            x0 = x0.min(span.x_start);
            x1 = x1.max(span.x_end);
            y0 = y0.min(span.y);
            y1 = y1.max(span.y);
        }
        Some((x0, y0, x1 - x0, y1 - y0 + 1))
    }

    /// The image's pixels around the region, in one read of its bounds.
    pub fn read(&self, image: &Image) -> Result<Window> {
        match self.bounds() {
            Some((x, y, w, h)) => image.read(x, y, w, h),
            None => image.read(0, 0, 0, 0),
        }
    }

    /// Draws this region where it was placed this frame, for a `region` output.
    pub fn drawn(&self) -> Drawn {
        Drawn::Param(self.path.clone())
    }

    /// The shapes as the pipeline wrote them, in the region's own coordinates.
    pub fn outline(&self) -> &[(Op, Shape)] {
        &self.outline
    }

    /// The matrix from the region's coordinates to the picture's.
    pub fn pose(&self) -> [[f64; 3]; 3] {
        self.pose
    }

    /// A point in the region's coordinates moved into the picture's, as the engine moves it.
    pub fn to_picture(&self, x: f64, y: f64) -> (f64, f64) {
        let row = |r: [f64; 3]| r[0] * x + r[1] * y + r[2];
        let w = row(self.pose[2]);
        if w.abs() < 1e-12 {
            return (f64::INFINITY, f64::INFINITY);
        }
        (row(self.pose[0]) / w, row(self.pose[1]) / w)
    }
}

/// What a `region` output draws.
#[derive(Debug, Clone, PartialEq)]
pub enum Drawn {
    /// A region parameter's path: the region where it was placed this frame.
    Param(String),
    Shapes(Vec<Shape>),
}

impl Drawn {
    pub fn rect(cx: f64, cy: f64, w: f64, h: f64, angle: f64) -> Drawn {
        Drawn::Shapes(vec![Shape::Rect {
            center: (cx, cy),
            size: (w, h),
            angle,
        }])
    }

    pub fn circle(cx: f64, cy: f64, radius: f64) -> Drawn {
        Drawn::Shapes(vec![Shape::Circle {
            center: (cx, cy),
            radius,
        }])
    }

    pub fn polygon(points: Vec<(f64, f64)>) -> Drawn {
        Drawn::Shapes(vec![Shape::Polygon(points)])
    }
}

// --- Other values -------------------------------------------------------------------------------

/// A point in the picture's pixels, with the scale that reports it in mm on a calibrated camera.
#[derive(Debug, Clone, Copy, PartialEq)]
pub struct Point {
    pub x: f64,
    pub y: f64,
    pub mm_per_px: Option<f64>,
}

/// Where a part lies: x, y, the angle in degrees, and whether the angle could be 180° out.
#[derive(Debug, Clone, Copy, PartialEq)]
pub struct Fixture {
    pub x: f64,
    pub y: f64,
    pub angle: f64,
    pub ambiguous: bool,
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Verdict {
    Pass,
    Warn,
    Fail,
    /// Nothing was judged; never a pass.
    None,
}

impl Verdict {
    pub fn as_str(&self) -> &'static str {
        match self {
            Verdict::Pass => "pass",
            Verdict::Warn => "warn",
            Verdict::Fail => "fail",
            Verdict::None => "none",
        }
    }
}

/// Any value the engine can hand a node in a list.
#[derive(Debug, Clone, PartialEq)]
pub enum Value {
    Number {
        value: f64,
        dim: [i8; 5],
        calibrated: bool,
    },
    Whole(i64),
    Flag(bool),
    Text(String),
    Point(Point),
    Fixture(Fixture),
    Verdict(Verdict),
    /// The run status as text: "ok", "absent" or "skipped".
    Trust(String),
    Image(Image),
    List(Vec<Option<Value>>),
    Record(Vec<(String, Option<Value>)>),
    /// The name of a type the node is not handed, such as region.
    Other(String),
}

/// One entry of a list input; an absent entry is still an entry.
#[derive(Debug, Clone, PartialEq)]
pub struct Named {
    /// As written in pipeline.toml, such as gauge.width.
    pub reference: String,
    pub value: Option<Value>,
}

/// Which frame this is and when it started: the same for every node of one frame.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Frame {
    /// 1 for the first frame since the inspection was loaded.
    pub index: u64,
    /// Milliseconds since 1970 UTC; none on a machine whose clock is unset.
    pub unix_ms: Option<i64>,
}

/// (year, month, day) of a count of days since 1970-01-01 on the proleptic Gregorian calendar.
fn civil_from_days(days: i64) -> (i64, u32, u32) {
    let z = days + 719_468;
    let era = z.div_euclid(146_097);
    let day_of_era = z.rem_euclid(146_097);
    let year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36_524 - day_of_era / 146_096) / 365;
    let day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    let mp = (5 * day_of_year + 2) / 153;
    let day = (day_of_year - (153 * mp + 2) / 5 + 1) as u32;
    let month = if mp < 10 { mp + 3 } else { mp - 9 } as u32;
    let year = year_of_era + era * 400 + if month <= 2 { 1 } else { 0 };
    (year, month, day)
}

impl Frame {
    /// The day in UTC, such as 2026-10-27.
    pub fn date(&self) -> Option<String> {
        let ms = self.unix_ms?;
        let (year, month, day) = civil_from_days(ms.div_euclid(86_400_000));
        Some(format!("{:04}-{:02}-{:02}", year, month, day))
    }

    /// The moment in UTC, such as 2026-10-27T14:03:09.120Z.
    pub fn timestamp(&self) -> Option<String> {
        let ms = self.unix_ms?;
        let (year, month, day) = civil_from_days(ms.div_euclid(86_400_000));
        let of_day = ms.rem_euclid(86_400_000);
        Some(format!(
            "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z",
            year,
            month,
            day,
            of_day / 3_600_000,
            of_day / 60_000 % 60,
            of_day / 1000 % 60,
            of_day % 1000
        ))
    }
}

// --- The wire -----------------------------------------------------------------------------------

/// A value the engine can hand a node, made from its wire JSON.
pub trait FromWire: Sized {
    fn from_wire(value: &Json) -> Result<Self>;
}

/// A value a node can answer with, turned into its wire JSON.
pub trait ToWire {
    fn to_wire(self) -> Json;
}

fn tagged(kind: &str, body: Json) -> Json {
    Json::Obj(vec![(kind.to_string(), body)])
}

fn num(value: f64) -> Json {
    Json::Num(value)
}

fn pair(a: f64, b: f64) -> Json {
    Json::Arr(vec![num(a), num(b)])
}

fn scale_json(scale: Option<f64>) -> Json {
    match scale {
        Some(scale) => num(scale),
        None => Json::Null,
    }
}

/// The body of a value of `kind`, or "expected {kind}, the engine sent {…}".
fn body_of<'a>(value: &'a Json, kind: &str) -> Result<&'a Json> {
    match value.tagged() {
        Some((found, body)) if found == kind => Ok(body),
        _ => Err(Error::new(format!(
            "expected {}, the engine sent {}",
            kind,
            value.to_text()
        ))),
    }
}

fn field_number(body: &Json, name: &str) -> Result<f64> {
    match body.get(name).and_then(Json::as_f64) {
        Some(number) => Ok(number),
        None => Err(Error::new(format!("{} is not a number", name))),
    }
}

fn field_u32(body: &Json, name: &str) -> Result<u32> {
    Ok(field_number(body, name)? as u32)
}

/// Up to five exponents, each truncated, the missing ones 0.
fn read_exponents(dim: Option<&Json>) -> [i8; 5] {
    let mut exponents = [0i8; 5];
    if let Some(items) = dim.and_then(Json::as_array) {
        for (slot, item) in exponents.iter_mut().zip(items.iter()) {
            if let Some(number) = item.as_f64() {
                *slot = number.trunc().max(-128.0).min(127.0) as i8;
            }
        }
    }
    exponents
}

fn exponents_text(dim: &[i8; 5]) -> String {
    format!(
        "[{}, {}, {}, {}, {}]",
        dim[0], dim[1], dim[2], dim[3], dim[4]
    )
}

impl<const L: i8, const A: i8, const T: i8, const I: i8, const C: i8> FromWire
    for Quantity<L, A, T, I, C>
{
    fn from_wire(value: &Json) -> Result<Self> {
        let body = body_of(value, "scalar")?;
        let number = field_number(body, "value")?;
        let dim = read_exponents(body.get("dim"));
        if dim != Self::DIM {
            refuse!(
                "expected a number of dimension {}, the engine sent {}",
                exponents_text(&Self::DIM),
                exponents_text(&dim)
            );
        }
        Ok(Quantity {
            value: number,
            calibrated: body.get("cal").and_then(Json::as_bool).unwrap_or(false),
        })
    }
}

impl<const L: i8, const A: i8, const T: i8, const I: i8, const C: i8> ToWire
    for Quantity<L, A, T, I, C>
{
    fn to_wire(self) -> Json {
        // A number that is not finite is nothing found, which the engine reads from null.
        if !self.value.is_finite() {
            return Json::Null;
        }
        let dim = Self::DIM.iter().map(|&e| num(e as f64)).collect();
        tagged(
            "scalar",
            Json::Obj(vec![
                ("value".to_string(), num(self.value)),
                ("dim".to_string(), Json::Arr(dim)),
                ("cal".to_string(), Json::Bool(self.calibrated)),
            ]),
        )
    }
}

impl FromWire for bool {
    fn from_wire(value: &Json) -> Result<Self> {
        match body_of(value, "bool")?.as_bool() {
            Some(flag) => Ok(flag),
            None => Err(Error::new("expected true or false")),
        }
    }
}

impl ToWire for bool {
    fn to_wire(self) -> Json {
        tagged("bool", Json::Bool(self))
    }
}

impl FromWire for i64 {
    fn from_wire(value: &Json) -> Result<Self> {
        match body_of(value, "int")?.as_i64() {
            Some(whole) => Ok(whole),
            None => Err(Error::new("expected a whole number")),
        }
    }
}

impl ToWire for i64 {
    fn to_wire(self) -> Json {
        tagged("int", num(self as f64))
    }
}

impl FromWire for String {
    fn from_wire(value: &Json) -> Result<Self> {
        match body_of(value, "str")?.as_str() {
            Some(text) => Ok(text.to_string()),
            None => Err(Error::new("expected text")),
        }
    }
}

impl ToWire for String {
    fn to_wire(self) -> Json {
        tagged("str", Json::Str(self))
    }
}

fn point_from_body(body: &Json) -> Result<Point> {
    let at = body.get("at").and_then(Json::as_array);
    let coordinate = |i: usize, name: &str| match at.and_then(|at| at.get(i)).and_then(Json::as_f64)
    {
        Some(number) => Ok(number),
        None => Err(Error::new(format!("{} is not a number", name))),
    };
    Ok(Point {
        x: coordinate(0, "x")?,
        y: coordinate(1, "y")?,
        mm_per_px: body.get("mm_per_px").and_then(Json::as_f64),
    })
}

impl FromWire for Point {
    fn from_wire(value: &Json) -> Result<Self> {
        point_from_body(body_of(value, "point")?)
    }
}

impl ToWire for Point {
    fn to_wire(self) -> Json {
        tagged(
            "point",
            Json::Obj(vec![
                ("at".to_string(), pair(self.x, self.y)),
                ("mm_per_px".to_string(), scale_json(self.mm_per_px)),
            ]),
        )
    }
}

fn fixture_from_body(body: &Json) -> Result<Fixture> {
    Ok(Fixture {
        x: field_number(body, "x")?,
        y: field_number(body, "y")?,
        angle: field_number(body, "angle")?,
        ambiguous: body
            .get("ambiguous")
            .and_then(Json::as_bool)
            .unwrap_or(false),
    })
}

impl FromWire for Fixture {
    fn from_wire(value: &Json) -> Result<Self> {
        fixture_from_body(body_of(value, "fixture")?)
    }
}

impl ToWire for Fixture {
    fn to_wire(self) -> Json {
        tagged(
            "fixture",
            Json::Obj(vec![
                ("x".to_string(), num(self.x)),
                ("y".to_string(), num(self.y)),
                ("angle".to_string(), num(self.angle)),
                ("ambiguous".to_string(), Json::Bool(self.ambiguous)),
            ]),
        )
    }
}

fn verdict_from_body(body: &Json) -> Verdict {
    match body.as_str() {
        Some("pass") => Verdict::Pass,
        Some("warn") => Verdict::Warn,
        Some("fail") => Verdict::Fail,
        _ => Verdict::None,
    }
}

impl FromWire for Verdict {
    fn from_wire(value: &Json) -> Result<Self> {
        Ok(verdict_from_body(body_of(value, "status")?))
    }
}

impl ToWire for Verdict {
    fn to_wire(self) -> Json {
        tagged("status", Json::Str(self.as_str().to_string()))
    }
}

fn image_from_body(body: &Json) -> Result<Image> {
    Ok(Image {
        handle: field_u32(body, "handle")?,
        width: field_u32(body, "width")?,
        height: field_u32(body, "height")?,
        channels: field_u32(body, "channels")?,
        mm_per_px: body.get("mm_per_px").and_then(Json::as_f64),
    })
}

impl FromWire for Image {
    fn from_wire(value: &Json) -> Result<Self> {
        image_from_body(body_of(value, "image")?)
    }
}

impl ToWire for Picture {
    fn to_wire(self) -> Json {
        let ptr = self.data.as_ptr() as usize as f64;
        let mut body = vec![
            ("channels".to_string(), num(self.channels as f64)),
            ("ptr".to_string(), num(ptr)),
        ];
        match self.like {
            Some(handle) => body.push(("like".to_string(), num(handle as f64))),
            None => {
                body.push(("width".to_string(), num(self.width as f64)));
                body.push(("height".to_string(), num(self.height as f64)));
            }
        }
        // The engine reads the pixels after the call: they stay until the next run.
        runtime::keep_picture(self.data);
        tagged("image", Json::Obj(body))
    }
}

fn shape_json(shape: &Shape) -> Json {
    let object = |kind: &str, fields: Vec<(&str, Json)>| {
        let body = fields
            .into_iter()
            .map(|(name, value)| (name.to_string(), value))
            .collect();
        tagged(kind, Json::Obj(body))
    };
    match shape {
        Shape::Rect {
            center,
            size,
            angle,
        } => object(
            "rect",
            vec![
                ("center", pair(center.0, center.1)),
                ("size", pair(size.0, size.1)),
                ("angle", num(*angle)),
            ],
        ),
        Shape::Circle { center, radius } => object(
            "circle",
            vec![
                ("center", pair(center.0, center.1)),
                ("radius", num(*radius)),
            ],
        ),
        Shape::Polygon(points) => tagged(
            "polygon",
            Json::Arr(points.iter().map(|&(x, y)| pair(x, y)).collect()),
        ),
        Shape::Ring {
            center,
            outer,
            inner,
            start,
            sweep,
        } => object(
            "ring",
            vec![
                ("center", pair(center.0, center.1)),
                ("outer", pair(outer.0, outer.1)),
                ("inner", pair(inner.0, inner.1)),
                ("start", num(*start)),
                ("sweep", num(*sweep)),
            ],
        ),
    }
}

impl ToWire for Drawn {
    fn to_wire(self) -> Json {
        match self {
            Drawn::Param(path) => tagged("region_param", Json::Str(path)),
            Drawn::Shapes(shapes) => {
                tagged("shapes", Json::Arr(shapes.iter().map(shape_json).collect()))
            }
        }
    }
}

/// A value of a list entry, `None` for null.
fn list_value(value: &Json) -> Result<Option<Value>> {
    if value.is_null() {
        return Ok(None);
    }
    let (kind, body) = match value.tagged() {
        Some(found) => found,
        None => {
            let sent = match value {
                Json::Obj(pairs) if pairs.is_empty() => "{}".to_string(),
                _ => value.to_text(),
            };
            refuse!("expected a value, the engine sent {}", sent);
        }
    };
    let items = |body: &Json| -> Vec<Json> {
        match body.as_array() {
            Some(items) => items.iter().cloned().collect(),
            None => Vec::new(),
        }
    };
    Ok(Some(match kind {
        "scalar" => Value::Number {
            value: field_number(body, "value")?,
            dim: read_exponents(body.get("dim")),
            calibrated: body.get("cal").and_then(Json::as_bool).unwrap_or(false),
        },
        "int" => match body.as_i64() {
            Some(whole) => Value::Whole(whole),
            None => refuse!("expected a whole number"),
        },
        "bool" => match body.as_bool() {
            Some(flag) => Value::Flag(flag),
            None => refuse!("expected true or false"),
        },
        "str" => match body.as_str() {
            Some(text) => Value::Text(text.to_string()),
            None => refuse!("expected text"),
        },
        "point" => Value::Point(point_from_body(body)?),
        "fixture" => Value::Fixture(fixture_from_body(body)?),
        "status" => Value::Verdict(verdict_from_body(body)),
        "run_status" => Value::Trust(body.as_str().unwrap_or("absent").to_string()),
        "image" => Value::Image(image_from_body(body)?),
        "array" => {
            let mut list = Vec::new();
            for item in items(body) {
                list.push(list_value(&item)?);
            }
            Value::List(list)
        }
        "record" => {
            let mut fields = Vec::new();
            for field in items(body) {
                let name = field
                    .as_array()
                    .and_then(|f| f.get(0))
                    .and_then(Json::as_str);
                let name = match name {
                    Some(name) => name.to_string(),
                    None => continue,
                };
                let value = match field.as_array().and_then(|f| f.get(1)) {
                    Some(value) => list_value(value)?,
                    None => None,
                };
                fields.push((name, value));
            }
            Value::Record(fields)
        }
        "other" => Value::Other(body.as_str().unwrap_or("value").to_string()),
        other => refuse!(
            "{} is not a kind of value this SDK knows; rebuild against a newer one",
            other
        ),
    }))
}

impl FromWire for Vec<Named> {
    fn from_wire(value: &Json) -> Result<Self> {
        let body = body_of(value, "list")?;
        let mut entries = Vec::new();
        if let Some(items) = body.as_array() {
            for item in items.iter() {
                entries.push(Named {
                    reference: item
                        .get("ref")
                        .and_then(Json::as_str)
                        .unwrap_or("")
                        .to_string(),
                    value: match item.get("value") {
                        Some(value) => list_value(value)?,
                        None => None,
                    },
                });
            }
        }
        Ok(entries)
    }
}

// --- Requests and answers -----------------------------------------------------------------------

/// What the engine sent, read by the generated code; a node's own code never needs it.
#[derive(Debug, Clone)]
pub struct Request {
    root: Json,
}

/// A member that is there and not null.
fn present(value: Option<&Json>) -> Option<&Json> {
    value.filter(|v| !v.is_null())
}

impl Request {
    pub fn from_json(root: Json) -> Request {
        Request { root }
    }

    fn param(&self, path: &str) -> Option<&Json> {
        present(self.root.get("params").and_then(|params| params.at(path)))
    }

    fn setting<T>(
        &self,
        path: &str,
        default: Option<T>,
        read: impl Fn(&Json) -> Option<T>,
        wrong: &str,
    ) -> Result<T> {
        match self.param(path) {
            Some(value) => match read(value) {
                Some(read) => Ok(read),
                None => Err(Error::new(format!("{} {}", path, wrong))),
            },
            None => match default {
                Some(default) => Ok(default),
                None => Err(Error::new(format!(
                    "{} is not set and has no default",
                    path
                ))),
            },
        }
    }

    pub fn number(&self, path: &str, default: Option<f64>) -> Result<f64> {
        self.setting(path, default, Json::as_f64, "is not a number")
    }

    pub fn whole(&self, path: &str, default: Option<i64>) -> Result<i64> {
        self.setting(path, default, Json::as_i64, "is not a whole number")
    }

    pub fn flag(&self, path: &str, default: Option<bool>) -> Result<bool> {
        self.setting(path, default, Json::as_bool, "is not true or false")
    }

    pub fn text(&self, path: &str, default: Option<&str>) -> Result<String> {
        self.setting(
            path,
            default.map(str::to_string),
            |v| v.as_str().map(str::to_string),
            "is not text",
        )
    }

    pub fn region(&self, path: &str) -> Result<Region> {
        let entry = match present(self.root.get("regions").and_then(|r| r.get(path))) {
            Some(entry) => entry,
            None => refuse!("region {} was not sent; is it set?", path),
        };
        Ok(read_region(path, entry))
    }

    fn input_value(&self, name: &str) -> Option<&Json> {
        present(self.root.get("inputs").and_then(|inputs| inputs.get(name)))
    }

    pub fn input<T: FromWire>(&self, name: &str) -> Result<T> {
        match self.optional(name)? {
            Some(value) => Ok(value),
            None => refuse!(
                "required input {} arrived absent, which the engine never does",
                name
            ),
        }
    }

    pub fn optional<T: FromWire>(&self, name: &str) -> Result<Option<T>> {
        match self.input_value(name) {
            Some(value) => T::from_wire(value)
                .map(Some)
                .map_err(|e| Error::new(format!("input {}: {}", name, e))),
            None => Ok(None),
        }
    }

    pub fn list(&self, name: &str) -> Result<Vec<Named>> {
        Ok(self.optional::<Vec<Named>>(name)?.unwrap_or_default())
    }

    pub fn frame(&self) -> Option<Frame> {
        let frame = present(self.root.get("frame"))?;
        let index = frame.get("index").and_then(Json::as_f64)?;
        Some(Frame {
            index: index as u64,
            unix_ms: frame
                .get("unix_ms")
                .and_then(Json::as_f64)
                .map(|ms| ms as i64),
        })
    }
}

fn number_pair(value: Option<&Json>) -> Option<(f64, f64)> {
    let items = value?.as_array()?;
    Some((items.get(0)?.as_f64()?, items.get(1)?.as_f64()?))
}

fn read_shape(shape: &Json) -> Option<Shape> {
    let (kind, body) = shape.tagged()?;
    let number_or =
        |name: &str, fallback: f64| body.get(name).and_then(Json::as_f64).unwrap_or(fallback);
    match kind {
        "rect" => Some(Shape::Rect {
            center: number_pair(body.get("center"))?,
            size: number_pair(body.get("size"))?,
            angle: number_or("angle", 0.0),
        }),
        "polygon" => {
            let mut points = Vec::new();
            for corner in body.as_array()?.iter() {
                points.push(number_pair(Some(corner))?);
            }
            Some(Shape::Polygon(points))
        }
        "ring" => Some(Shape::Ring {
            center: number_pair(body.get("center"))?,
            outer: number_pair(body.get("outer"))?,
            inner: number_pair(body.get("inner"))?,
            start: number_or("start", 0.0),
            sweep: number_or("sweep", 360.0),
        }),
        _ => None,
    }
}

fn read_region(path: &str, entry: &Json) -> Region {
    let whole = |v: &Json| {
        v.as_i64()
            .filter(|&n| n >= 0 && n <= u32::MAX as i64)
            .map(|n| n as u32)
    };
    let mut spans = Vec::new();
    if let Some(runs) = entry.get("spans").and_then(Json::as_array) {
        for run in runs.iter() {
            let parts: Option<Vec<u32>> =
                run.as_array().map(|p| p.iter().filter_map(whole).collect());
            match (parts, run.as_array().map(|p| p.len())) {
                (Some(p), Some(3)) if p.len() == 3 => spans.push(Span {
                    y: p[0],
                    x_start: p[1],
                    x_end: p[2],
                }),
                _ => {}
            }
        }
    }
    let mut outline = Vec::new();
    if let Some(entries) = entry.get("shapes").and_then(Json::as_array) {
        for item in entries.iter() {
            let parts = match item.as_array() {
                Some(parts) if parts.len() >= 2 => parts,
                _ => continue,
            };
            let op = match parts[0].as_str() {
                Some("subtract") => Op::Subtract,
                Some(_) => Op::Add,
                None => continue,
            };
            if let Some(shape) = read_shape(&parts[1]) {
                outline.push((op, shape));
            }
        }
    }
    let mut pose = IDENTITY;
    if let Some(rows) = entry.get("pose").and_then(Json::as_array) {
        for (r, row) in rows.iter().take(3).enumerate() {
            if let Some(cells) = row.as_array() {
                for (c, cell) in cells.iter().take(3).enumerate() {
                    if let Some(number) = cell.as_f64() {
                        pose[r][c] = number;
                    }
                }
            }
        }
    }
    Region {
        path: path.to_string(),
        spans,
        pixel_count: entry.get("pixels").and_then(Json::as_f64).unwrap_or(0.0) as u64,
        outline,
        pose,
    }
}

/// The (port, wire value) pairs a node answers with.
#[derive(Debug, Clone, Default)]
pub struct Answer {
    pairs: Vec<(String, Json)>,
}

impl Answer {
    pub fn new() -> Answer {
        Answer::default()
    }

    /// Adds the port with the value; an unset output is not answered at all.
    pub fn put<T: ToWire>(&mut self, port: &str, value: Option<T>) {
        if let Some(value) = value {
            self.pairs.push((port.to_string(), value.to_wire()));
        }
    }

    /// The pairs in the order put.
    pub fn pairs(&self) -> &[(String, Json)] {
        &self.pairs
    }

    fn answers(&self, port: &str) -> bool {
        self.pairs.iter().any(|(name, _)| name == port)
    }
}

/// Made from a request: the generated `Params` and `Settings`.
pub trait FromRequest: Sized {
    fn from_request(r: &Request) -> Result<Self>;
}

/// Puts itself into an answer: the generated `Outputs`.
pub trait IntoAnswer {
    fn into_answer(self, a: &mut Answer);
}

/// Accepts any settings: the check `export!` uses when none is given.
pub fn accept<S>(_settings: &S) -> Result<()> {
    Ok(())
}

/// Leaves `port` absent this frame with the sentence `why`, so whoever asks why it is empty reads
/// the reason. Ignored when the port is answered; of two notes for one port the first counts.
pub fn absent_because(port: &str, why: &str) {
    runtime::note_absence(port, why);
}

/// One line to the engine's log.
pub fn log(message: &str) {
    host::log(message);
}

// --- The calls into the engine ------------------------------------------------------------------

#[cfg(target_arch = "wasm32")]
mod host {
    #[link(wasm_import_module = "velmor")]
    extern "C" {
        #[link_name = "image_read"]
        fn velmor_image_read(handle: i32, x: i32, y: i32, w: i32, h: i32, dst: *mut u8) -> i32;
        #[link_name = "panic"]
        fn velmor_panic(text: *const u8, len: usize);
        #[link_name = "log"]
        fn velmor_log(text: *const u8, len: usize);
    }

    pub fn image_read(handle: u32, x: u32, y: u32, w: u32, h: u32, dst: *mut u8) -> i32 {
        unsafe { velmor_image_read(handle as i32, x as i32, y as i32, w as i32, h as i32, dst) }
    }

    pub fn panic(text: &str) {
        unsafe { velmor_panic(text.as_ptr(), text.len()) }
    }

    pub fn log(text: &str) {
        unsafe { velmor_log(text.as_ptr(), text.len()) }
    }
}

/// Outside WebAssembly (a node's own unit tests) there is no engine.
#[cfg(not(target_arch = "wasm32"))]
mod host {
    pub fn image_read(_handle: u32, _x: u32, _y: u32, _w: u32, _h: u32, _dst: *mut u8) -> i32 {
        -1
    }

    pub fn panic(_text: &str) {}

    pub fn log(text: &str) {
        eprintln!("node: {}", text);
    }
}

// --- The runtime behind export! -----------------------------------------------------------------

#[doc(hidden)]
pub mod runtime {
    use super::{host, Answer, Error, FromRequest, IntoAnswer, Json, Request, Result};
    use std::alloc::{alloc, dealloc, Layout};
    use std::cell::RefCell;

    thread_local! {
        // The pictures the last answer points into, kept until the next run.
        static KEPT: RefCell<Vec<Vec<u8>>> = RefCell::new(Vec::new());
        // The ports noted absent this frame, with why, in the order noted.
        static NOTES: RefCell<Vec<(String, String)>> = RefCell::new(Vec::new());
    }

    pub(crate) fn keep_picture(data: Vec<u8>) {
        KEPT.with(|kept| kept.borrow_mut().push(data));
    }

    pub(crate) fn note_absence(port: &str, why: &str) {
        NOTES.with(|notes| {
            let mut notes = notes.borrow_mut();
            if !notes.iter().any(|(noted, _)| noted == port) {
                notes.push((port.to_string(), why.to_string()));
            }
        });
    }

    fn layout(len: i32) -> Layout {
        Layout::from_size_align((len as u32 as usize).max(1), 1).expect("a buffer's layout")
    }

    pub fn alloc_buffer(len: i32) -> i32 {
        let layout = layout(len);
        let ptr = unsafe { alloc(layout) };
        if ptr.is_null() {
            std::alloc::handle_alloc_error(layout);
        }
        ptr as usize as i32
    }

    pub fn free_buffer(ptr: i32, len: i32) {
        unsafe { dealloc(ptr as u32 as usize as *mut u8, layout(len)) }
    }

    fn install_panic_hook() {
        static ONCE: std::sync::Once = std::sync::Once::new();
        ONCE.call_once(|| {
            std::panic::set_hook(Box::new(|info| {
                let payload = info.payload();
                let message = match payload.downcast_ref::<&str>() {
                    Some(text) => text.to_string(),
                    None => match payload.downcast_ref::<String>() {
                        Some(text) => text.clone(),
                        None => "the node panicked".to_string(),
                    },
                };
                let text = match info.location() {
                    Some(at) => {
                        format!(
                            "panicked at {}:{}:{}:\n{}",
                            at.file(),
                            at.line(),
                            at.column(),
                            message
                        )
                    }
                    None => message,
                };
                host::panic(&text);
            }));
        });
    }

    /// Takes the request buffer over and reads it as JSON.
    fn take_request(ptr: i32, len: i32) -> Result<Request> {
        let length = len as u32 as usize;
        let bytes =
            unsafe { Vec::from_raw_parts(ptr as u32 as usize as *mut u8, length, length.max(1)) };
        let text = match String::from_utf8(bytes) {
            Ok(text) => text,
            Err(_) => return Err(Error::new("the request is not UTF-8")),
        };
        match super::json::parse(&text) {
            Ok(root) => Ok(Request::from_json(root)),
            Err(sentence) => Err(Error::new(sentence)),
        }
    }

    /// The outcome as a new buffer: its pointer in the upper 32 bits, its length in the lower.
    fn answer(outcome: Result<Json>) -> i64 {
        let envelope = match outcome {
            Ok(value) => Json::Obj(vec![("ok".to_string(), value)]),
            Err(error) => Json::Obj(vec![(
                "err".to_string(),
                Json::Str(error.text().to_string()),
            )]),
        };
        let mut text = envelope.to_text();
        if text.is_empty() {
            text.push(' ');
        }
        let length = text.len();
        let ptr = alloc_buffer(length as i32);
        unsafe {
            std::ptr::copy_nonoverlapping(text.as_ptr(), ptr as u32 as usize as *mut u8, length);
        }
        (((ptr as u32 as u64) << 32) | length as u32 as u64) as i64
    }

    pub fn configure<S: FromRequest, F: Fn(&S) -> Result<()>>(ptr: i32, len: i32, check: F) -> i64 {
        install_panic_hook();
        let outcome = take_request(ptr, len)
            .and_then(|request| S::from_request(&request))
            .and_then(|settings| check(&settings))
            .map(|()| Json::Null);
        answer(outcome)
    }

    pub fn run<P: FromRequest, O: IntoAnswer, F: Fn(&P) -> Result<O>>(
        ptr: i32,
        len: i32,
        run: F,
    ) -> i64 {
        install_panic_hook();
        KEPT.with(|kept| kept.borrow_mut().clear());
        NOTES.with(|notes| notes.borrow_mut().clear());
        let outcome = take_request(ptr, len)
            .and_then(|request| P::from_request(&request))
            .and_then(|params| run(&params))
            .map(|outputs| {
                let mut answer = Answer::new();
                outputs.into_answer(&mut answer);
                let notes = NOTES.with(|notes| std::mem::take(&mut *notes.borrow_mut()));
                for (port, why) in notes {
                    if !answer.answers(&port) {
                        answer
                            .pairs
                            .push((port, super::tagged("absent", Json::Str(why))));
                    }
                }
                Json::Arr(
                    answer
                        .pairs
                        .into_iter()
                        .map(|(port, value)| Json::Arr(vec![Json::Str(port), value]))
                        .collect(),
                )
            });
        answer(outcome)
    }
}

/// Makes the crate a node: `export!(run)` or `export!(run, check)`. `run` takes the `Params`
/// (borrowed) and gives the `Outputs` or an error; `check` takes the `Settings` (borrowed) and
/// refuses settings the node cannot work with when it is set up. `Settings`, `Params` and
/// `Outputs` must be in scope (the generated `manifest` module).
#[macro_export]
macro_rules! export {
    ($run:expr) => {
        $crate::export!($run, |settings: &Settings| $crate::accept(settings));
    };
    ($run:expr, $check:expr) => {
        #[no_mangle]
        pub extern "C" fn velmor_abi() -> i32 {
            $crate::ABI
        }

        #[no_mangle]
        pub extern "C" fn velmor_alloc(len: i32) -> i32 {
            $crate::runtime::alloc_buffer(len)
        }

        #[no_mangle]
        pub extern "C" fn velmor_free(ptr: i32, len: i32) {
            $crate::runtime::free_buffer(ptr, len)
        }

        #[no_mangle]
        pub extern "C" fn velmor_configure(ptr: i32, len: i32) -> i64 {
            $crate::runtime::configure::<Settings, _>(ptr, len, $check)
        }

        #[no_mangle]
        pub extern "C" fn velmor_run(ptr: i32, len: i32) -> i64 {
            $crate::runtime::run::<Params, Outputs, _>(ptr, len, $run)
        }
    };
}
