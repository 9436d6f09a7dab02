;; Guests for the engine's benchmarks: a 3x3 box mean and a 3x3 Gaussian over an 8-bit picture,
;; the sum of a picture's bytes, xorshift rounds, and a loop of host calls.
(module
  (import "env" "tick" (func $tick (param i32) (result i32)))
  (memory (export "memory") 160)

  ;; dst[y][x] = mean of the 3x3 neighbourhood of src around (x, y), inside the border.
  (func $box (export "box") (param $src i32) (param $dst i32) (param $w i32) (param $h i32)
    (local $x i32) (local $y i32) (local $p i32) (local $sum i32)
    (local.set $y (i32.const 1))
    (block $done_y (loop $rows
      (br_if $done_y (i32.ge_u (local.get $y) (i32.sub (local.get $h) (i32.const 1))))
      (local.set $x (i32.const 1))
      (block $done_x (loop $cols
        (br_if $done_x (i32.ge_u (local.get $x) (i32.sub (local.get $w) (i32.const 1))))
        (local.set $p (i32.add (local.get $src)
          (i32.add (i32.mul (i32.sub (local.get $y) (i32.const 1)) (local.get $w))
                   (i32.sub (local.get $x) (i32.const 1)))))
        (local.set $sum (i32.add (i32.add (i32.load8_u (local.get $p)) (i32.load8_u offset=1 (local.get $p)))
                                 (i32.load8_u offset=2 (local.get $p))))
        (local.set $p (i32.add (local.get $p) (local.get $w)))
        (local.set $sum (i32.add (local.get $sum)
          (i32.add (i32.add (i32.load8_u (local.get $p)) (i32.load8_u offset=1 (local.get $p)))
                   (i32.load8_u offset=2 (local.get $p)))))
        (local.set $p (i32.add (local.get $p) (local.get $w)))
        (local.set $sum (i32.add (local.get $sum)
          (i32.add (i32.add (i32.load8_u (local.get $p)) (i32.load8_u offset=1 (local.get $p)))
                   (i32.load8_u offset=2 (local.get $p)))))
        (i32.store8 (i32.add (local.get $dst) (i32.add (i32.mul (local.get $y) (local.get $w)) (local.get $x)))
                    (i32.div_u (local.get $sum) (i32.const 9)))
        (local.set $x (i32.add (local.get $x) (i32.const 1)))
        (br $cols)))
      (local.set $y (i32.add (local.get $y) (i32.const 1)))
      (br $rows))))

  ;; dst[y][x] = the 3x3 Gaussian (1 2 1 / 2 4 2 / 1 2 1, divided by 16) of src around (x, y),
  ;; inside the border, one row of three taps at a time.
  (func $gauss (export "gauss") (param $src i32) (param $dst i32) (param $w i32) (param $h i32)
    (local $x i32) (local $y i32) (local $p i32) (local $sum i32)
    (local.set $y (i32.const 1))
    (block $done_y (loop $rows
      (br_if $done_y (i32.ge_u (local.get $y) (i32.sub (local.get $h) (i32.const 1))))
      (local.set $x (i32.const 1))
      (block $done_x (loop $cols
        (br_if $done_x (i32.ge_u (local.get $x) (i32.sub (local.get $w) (i32.const 1))))
        (local.set $p (i32.add (local.get $src)
          (i32.add (i32.mul (i32.sub (local.get $y) (i32.const 1)) (local.get $w))
                   (i32.sub (local.get $x) (i32.const 1)))))
        (local.set $sum (i32.add (i32.add (i32.load8_u (local.get $p))
                                          (i32.shl (i32.load8_u offset=1 (local.get $p)) (i32.const 1)))
                                 (i32.load8_u offset=2 (local.get $p))))
        (local.set $p (i32.add (local.get $p) (local.get $w)))
        (local.set $sum (i32.add (local.get $sum)
          (i32.shl (i32.add (i32.add (i32.load8_u (local.get $p))
                                     (i32.shl (i32.load8_u offset=1 (local.get $p)) (i32.const 1)))
                            (i32.load8_u offset=2 (local.get $p)))
                   (i32.const 1))))
        (local.set $p (i32.add (local.get $p) (local.get $w)))
        (local.set $sum (i32.add (local.get $sum)
          (i32.add (i32.add (i32.load8_u (local.get $p))
                            (i32.shl (i32.load8_u offset=1 (local.get $p)) (i32.const 1)))
                   (i32.load8_u offset=2 (local.get $p)))))
        (i32.store8 (i32.add (local.get $dst) (i32.add (i32.mul (local.get $y) (local.get $w)) (local.get $x)))
                    (i32.shr_u (i32.add (local.get $sum) (i32.const 8)) (i32.const 4)))
        (local.set $x (i32.add (local.get $x) (i32.const 1)))
        (br $cols)))
      (local.set $y (i32.add (local.get $y) (i32.const 1)))
      (br $rows))))

  ;; The sum of the n bytes from src on.
  (func $sum (export "sum") (param $src i32) (param $n i32) (result i32) (local $end i32) (local $acc i32)
    (local.set $end (i32.add (local.get $src) (local.get $n)))
    (block $done (loop $bytes
      (br_if $done (i32.ge_u (local.get $src) (local.get $end)))
      (local.set $acc (i32.add (local.get $acc) (i32.load8_u (local.get $src))))
      (local.set $src (i32.add (local.get $src) (i32.const 1)))
      (br $bytes)))
    (local.get $acc))

  ;; n rounds of xorshift64 from a fixed seed; gives the last state.
  (func $xorshift (export "xorshift") (param $n i64) (result i64) (local $s i64)
    (local.set $s (i64.const 88172645463325252))
    (block $done (loop $round
      (br_if $done (i64.eqz (local.get $n)))
      (local.set $s (i64.xor (local.get $s) (i64.shl (local.get $s) (i64.const 13))))
      (local.set $s (i64.xor (local.get $s) (i64.shr_u (local.get $s) (i64.const 7))))
      (local.set $s (i64.xor (local.get $s) (i64.shl (local.get $s) (i64.const 17))))
      (local.set $n (i64.sub (local.get $n) (i64.const 1)))
      (br $round)))
    (local.get $s))

  ;; n calls of the host's tick.
  (func (export "ticks") (param $n i32) (result i32) (local $acc i32)
    (block $done (loop $again
      (br_if $done (i32.eqz (local.get $n)))
      (local.set $acc (i32.add (local.get $acc) (call $tick (local.get $n))))
      (local.set $n (i32.sub (local.get $n) (i32.const 1)))
      (br $again)))
    (local.get $acc))

  ;; The same work with fixed arguments, for wasm-interp --run-all-exports.
  (func (export "box_frame") (call $box (i32.const 0) (i32.const 5013504) (i32.const 2448) (i32.const 2048)))
  (func (export "xorshift_1e7") (result i64) (call $xorshift (i64.const 10000000))))
