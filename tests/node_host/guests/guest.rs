// A guest in Rust for the engine's tests: picture filtering, a histogram, floating-point
// library functions and the allocator, each with an export that takes the host's buffers and a
// `check_*` export without parameters that works on data of its own and answers a checksum.

use std::collections::BTreeMap;

#[no_mangle]
pub extern "C" fn alloc_buffer(len: usize) -> *mut u8 {
    let mut v = vec![0u8; len];
    let p = v.as_mut_ptr();
    std::mem::forget(v);
    p
}

fn box_mean(src: &[u8], dst: &mut [u8], w: usize, h: usize) {
    for y in 1..h.saturating_sub(1) {
        for x in 1..w.saturating_sub(1) {
            let mut sum = 0u32;
            for dy in 0..3 {
                let row = (y + dy - 1) * w;
                for dx in 0..3 {
                    sum += src[row + x + dx - 1] as u32;
                }
            }
            dst[y * w + x] = (sum / 9) as u8;
        }
    }
}

/// # Safety
/// src and dst hold w * h bytes each.
#[no_mangle]
pub unsafe extern "C" fn filter(src: *const u8, dst: *mut u8, w: usize, h: usize) {
    let src = std::slice::from_raw_parts(src, w * h);
    let dst = std::slice::from_raw_parts_mut(dst, w * h);
    box_mean(src, dst, w, h);
}

/// # Safety
/// src holds len bytes, out 256 counts.
#[no_mangle]
pub unsafe extern "C" fn histogram(src: *const u8, len: usize, out: *mut u32) {
    let src = std::slice::from_raw_parts(src, len);
    let out = std::slice::from_raw_parts_mut(out, 256);
    out.iter_mut().for_each(|c| *c = 0);
    for &b in src {
        out[b as usize] += 1;
    }
}

fn picture(w: usize, h: usize) -> Vec<u8> {
    (0..w * h).map(|i| ((i * 7) ^ (i >> 5)) as u8).collect()
}

fn fnv(bytes: impl Iterator<Item = u8>) -> u32 {
    bytes.fold(0x811c9dc5u32, |h, b| (h ^ b as u32).wrapping_mul(0x01000193))
}

#[no_mangle]
pub extern "C" fn check_filter() -> u32 {
    let (w, h) = (97, 61);
    let src = picture(w, h);
    let mut dst = vec![0u8; w * h];
    box_mean(&src, &mut dst, w, h);
    fnv(dst.into_iter())
}

#[no_mangle]
pub extern "C" fn check_histogram() -> u32 {
    let src = picture(300, 200);
    let mut counts = [0u32; 256];
    unsafe { histogram(src.as_ptr(), src.len(), counts.as_mut_ptr()) };
    fnv(counts.iter().flat_map(|c| c.to_le_bytes()))
}

#[no_mangle]
pub extern "C" fn check_floats() -> u64 {
    let mut acc = 0.0f64;
    let mut single = 0.0f32;
    for i in 1..200 {
        let x = i as f64 * 0.37;
        acc += x.sqrt() + x.floor() * 0.5 - x.ceil() * 0.25 + x.trunc().abs() + x.round();
        acc += (x as f32).mul_add(1.5, -0.25) as f64;
        acc = acc.max(-1e300).min(1e300).copysign(1.0);
        single += (i as f32).sqrt() / (i as f32 + 0.5);
        acc += (x * 1e10) as i64 as f64 / 1e10 + (x * 1e9) as u32 as f64;
        acc += ((i as f64) * 1e20) as i32 as f64;
    }
    acc.to_bits() ^ (single.to_bits() as u64)
}

#[no_mangle]
pub extern "C" fn check_dlmalloc() -> u32 {
    let mut boxes: Vec<Vec<u32>> = Vec::new();
    let mut map = BTreeMap::new();
    for i in 0..2000u32 {
        let v: Vec<u32> = (0..(i % 97) * 13).map(|k| k ^ i).collect();
        map.insert(i.wrapping_mul(2654435761), v.len() as u32);
        boxes.push(v);
        if i % 3 == 0 {
            boxes.swap_remove((i as usize * 7) % boxes.len());
        }
    }
    let big = vec![7u8; 3 << 20];
    let mut text = String::new();
    for (k, v) in map.iter().take(50) {
        text.push_str(&format!("{}:{};", k, v));
    }
    let mut sorted: Vec<u32> = boxes.iter().map(|b| b.iter().fold(0u32, |a, x| a.wrapping_add(*x))).collect();
    sorted.sort_unstable();
    fnv(text.bytes()) ^ fnv(sorted.iter().flat_map(|c| c.to_le_bytes())) ^ big.len() as u32
}

/// n rounds of xorshift64 from a fixed seed; the last state.
#[no_mangle]
pub extern "C" fn xorshift(mut n: u64) -> u64 {
    let mut s = 88172645463325252u64;
    while n != 0 {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        n -= 1;
    }
    s
}

// The benchmarks' builds add one export without parameters each, for interpreters that run only
// such exports: a box mean over a 2448x2048 picture, or 1e7 xorshift rounds.
#[cfg(bench_box)]
#[no_mangle]
pub extern "C" fn bench_box() -> u32 {
    let (w, h) = (2448, 2048);
    let src = picture(w, h);
    let mut dst = vec![0u8; w * h];
    box_mean(&src, &mut dst, w, h);
    dst[w + 1] as u32
}

#[cfg(bench_xorshift)]
static ROUNDS: u64 = 10_000_000;

#[cfg(bench_xorshift)]
#[no_mangle]
pub extern "C" fn bench_xorshift() -> u64 {
    xorshift(unsafe { std::ptr::read_volatile(&ROUNDS) })
}

/// An index past the end: the guest panics, which ends in `unreachable`.
#[no_mangle]
pub extern "C" fn out_of_range(i: usize) -> u32 {
    let v: Vec<u32> = vec![1, 2, 3];
    v[i]
}
