#include "nn/plan.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>

#include "base/worker_pool.hpp"
#include "nn/exp_bits.hpp"
#include "nn/op_support.hpp"

namespace velmor::nn {

using kernels::Act;

namespace {

using Ints = std::vector<std::int64_t>;

// Output tiles the matrix-product kernels split into: their bounds never depend on the thread
// count, and a tile is a multiple of every kernel set's register block.
constexpr std::int64_t row_group = 48;
constexpr std::int64_t column_tile = 256;
constexpr std::int64_t im2col_tile = 128;
// Columns of a one-row matrix product's constant weights kept together, so that the product
// reads each panel's rows one after another instead of a whole weight row apart (a classifier's
// weights, each read once). A multiple of every kernel set's column block and of the columns a
// lone row is worked in at once, and a divisor of column_tile, so that the kernels cut a panel
// into the same blocks as the whole matrix. A product of many rows reads the weights once per
// block of rows and keeps them as one panel.
constexpr std::int64_t one_row_panel = 64;
// Depthwise channels per kernel call: enough that one padded plane's setup serves many, few
// enough that a layer still splits over several threads.
constexpr std::int64_t depthwise_run = 16;

std::int64_t tiles(std::int64_t n, std::int64_t tile) {
  return (n + tile - 1) / tile;
}

// to[t] = from[t · step] for t in [first, last); a step known when compiled makes a vector loop
// of it.
template <std::int64_t Step>
void copy_every(float* to, const float* from, std::int64_t first, std::int64_t last,
                std::int64_t step) {
  const std::int64_t s = Step != 0 ? Step : step;
  for (std::int64_t t = first; t < last; ++t) to[t] = from[t * s];
}

constexpr std::int64_t cache_line_floats = 16;

// Asks the memory for the cache line at `p` (kept in the second-level cache).
inline void prefetch(const float* p) {
  __builtin_prefetch(p, 0, 2);
}

// A scratch buffer of the calling thread that keeps its size between runs.
float* thread_scratch(std::int64_t floats) {
  thread_local std::vector<float> scratch;
  if (scratch.size() < static_cast<std::size_t>(floats))
    scratch.resize(static_cast<std::size_t>(floats));
  return scratch.data();
}

// Work below this many multiply-adds costs less than waking threads for it.
constexpr std::int64_t least_split_work = std::int64_t{1} << 17;

// Calls job(i) for i in [0, count) over the given workers, or over the program's pool when
// `work` (multiply-adds in all) is worth it; the items are the same either way.
Status split(Workers* workers, std::int64_t count, std::int64_t work,
             const std::function<void(std::int64_t)>& job) {
  const std::uint32_t threads = workers != nullptr || work < least_split_work ? 1 : worker_count();
  if (workers != nullptr || count <= 1 || threads <= 1) {
    for_each_item(workers, count, job);
    return ok();
  }
  Status split_up;
  // A job that throws (memory for its scratch refused) is caught here, so nothing thrown leaves
  // the library.
  try {
    split_up = run_on_worker_pool(static_cast<std::size_t>(count), threads, [&](std::size_t i) {
      job(static_cast<std::int64_t>(i));
      return ok();
    });
  } catch (const std::exception& e) {
    split_up = Error(e.what());
  }
  if (!split_up.ok())
    return Error("the work could not be split over threads: " + split_up.error().text());
  return ok();
}

}  // namespace

// The activation a step applies to its result, with the two constant parameters of its kind.
struct Activation {
  Act act = Act::none;
  float a = 0.0F, b = 0.0F;
};

// A Conv with constant weights, its BatchNormalization folded in and its weights packed.
struct ConvStep {
  Node node;  // the attributes the geometry is read from
  Ints weight_shape;
  bool depthwise = false;
  std::vector<float> weights;  // packed per group; for a depthwise one, [channel][kh · kw]
  std::int64_t group_floats = 0;
  std::vector<float> bias;  // one per output channel
};

// A Gemm or MatMul whose second operand is constant: [K][N] weights and a bias per column.
struct MatStep {
  std::int64_t k = 0, n = 0;
  // In panels of `panel` columns (the last one narrower), each [K][its width] and the panels
  // one after another: a panel of width w from column s starts at s · K, and column n of row k
  // in it is at s · K + k · w + (n - s).
  std::vector<float> weights;
  std::int64_t panel = 0;
  std::vector<float> bias;       // empty: none
  bool two_dimensional = false;  // Gemm: the first operand must be a matrix
};

enum class Kind {
  generic,
  conv,
  matmul,
  global_pool,
  binary,
  unary,
  erf,
  flatten,
  softmax,
  resize,
  layer_norm
};

struct Plan::Step {
  Kind kind = Kind::generic;
  Node node;  // the operation (the first one of a fused run)
  const Operator* op = nullptr;
  std::vector<int> reads;  // values read, in the order the kind takes them
  std::vector<int> outputs;
  std::shared_ptr<const ConvStep> conv;
  std::shared_ptr<const MatStep> mat;
  Activation activation;
  int residual = -1;  // a value added after the activation
  Node residual_add;  // that Add, run on its own when the shapes differ at run time
};

struct Plan::Workspace {
  std::vector<Tensor> buffers;
  std::vector<float> packed;  // the first operand of a matrix product, packed
};

Plan::Plan() = default;
Plan::~Plan() = default;

std::size_t Plan::step_count() const {
  return steps_.size();
}

namespace {

const Tensor* constant_of(const std::vector<Value>& values, int id) {
  if (id < 0 || static_cast<std::size_t>(id) >= values.size()) return nullptr;
  const auto& c = values[static_cast<std::size_t>(id)].fact.constant;
  return c && c->type() == ElementType::Float32 ? c.get() : nullptr;
}

int input_at(const Node& node, std::size_t i) {
  return i < node.inputs.size() ? node.inputs[i] : -1;
}

// The activation a node computes, when it is one the kernels do with constant parameters.
std::optional<Activation> activation_of(const Node& node, const std::vector<Value>& values) {
  if (node.inputs.empty() || node.outputs.size() != 1) return std::nullopt;
  if (node.op == "Relu") return Activation{Act::relu};
  if (node.op == "Sigmoid") return Activation{Act::sigmoid};
  if (node.op == "HardSwish") return Activation{Act::hard_swish, 1.0F / 6.0F, 0.5F};
  if (node.op == "HardSigmoid") {
    return Activation{Act::hard_sigmoid, node.float_attr("alpha", 0.2F),
                      node.float_attr("beta", 0.5F)};
  }
  if (node.op == "Clip") {
    Activation a{Act::clip, -INFINITY, INFINITY};
    for (std::size_t i = 1; i < 3; ++i) {
      int id = input_at(node, i);
      if (id < 0) continue;
      const Tensor* bound = constant_of(values, id);
      if (bound == nullptr || bound->size() != 1) return std::nullopt;
      (i == 1 ? a.a : a.b) = bound->floats()[0];
    }
    return a;
  }
  return std::nullopt;
}

float apply(const Activation& a, float v) {
  switch (a.act) {
    case Act::none:
      return v;
    case Act::relu:
      return v < 0.0F ? 0.0F : v;
    case Act::clip:
      return v < a.a ? a.a : (v > a.b ? a.b : v);
    case Act::hard_sigmoid:
      return std::max(0.0F, std::min(1.0F, a.a * v + a.b));
    case Act::hard_swish:
      return v * std::max(0.0F, std::min(1.0F, a.a * v + a.b));
    case Act::sigmoid:
      return 1.0F / (1.0F + exp_bits(-v));
  }
  return v;
}

kernels::Epilogue epilogue_of(const Activation& a) {
  kernels::Epilogue e;
  e.act = a.act;
  e.a = a.a;
  e.b = a.b;
  return e;
}

// A Conv whose weights (and bias, if any) are constant, as a step; none for any other.
std::shared_ptr<ConvStep> conv_step(const Node& node, const std::vector<Value>& values) {
  const Tensor* w = constant_of(values, input_at(node, 1));
  int bias_id = input_at(node, 2);
  const Tensor* b = constant_of(values, bias_id);
  if (w == nullptr || w->rank() != 4 || (bias_id >= 0 && b == nullptr)) return nullptr;
  const Ints& ws = w->shape();
  if (b != nullptr && b->size() != ws[0]) return nullptr;
  std::int64_t group = node.int_attr("group", 1);
  if (group < 1 || ws[0] % group != 0) return nullptr;
  auto step = std::make_shared<ConvStep>();
  step->node = node;
  step->weight_shape = ws;
  step->depthwise = ws[1] == 1 && group == ws[0] && group > 1;
  step->weights = w->floats();
  step->bias =
      b != nullptr ? b->floats() : std::vector<float>(static_cast<std::size_t>(ws[0]), 0.0F);
  return step;
}

// Folds an inference BatchNormalization with constant parameters into the convolution before.
bool fold_batch_norm(ConvStep& conv, const Node& bn, const std::vector<Value>& values) {
  const Tensor* p[4];
  for (std::size_t i = 0; i < 4; ++i) {
    p[i] = constant_of(values, input_at(bn, i + 1));
    if (p[i] == nullptr || p[i]->size() != conv.weight_shape[0]) return false;
  }
  float eps = bn.float_attr("epsilon", 1e-5F);
  std::int64_t per = conv.weight_shape[1] * conv.weight_shape[2] * conv.weight_shape[3];
  for (std::int64_t m = 0; m < conv.weight_shape[0]; ++m) {
    auto c = static_cast<std::size_t>(m);
    float s = p[0]->floats()[c] / std::sqrt(p[3]->floats()[c] + eps);
    for (std::int64_t i = 0; i < per; ++i) conv.weights[static_cast<std::size_t>(m * per + i)] *= s;
    conv.bias[c] = (conv.bias[c] - p[2]->floats()[c]) * s + p[1]->floats()[c];
  }
  return true;
}

void pack_conv(ConvStep& conv, const kernels::KernelSet& set) {
  if (conv.depthwise) return;
  std::int64_t group = conv.node.int_attr("group", 1);
  std::int64_t mg = conv.weight_shape[0] / group;
  std::int64_t k = conv.weight_shape[1] * conv.weight_shape[2] * conv.weight_shape[3];
  conv.group_floats = set.packed_size(mg, k);
  std::vector<float> packed(static_cast<std::size_t>(conv.group_floats * group));
  for (std::int64_t g = 0; g < group; ++g) {
    set.pack_a(conv.weights.data() + g * mg * k, k, mg, k, packed.data() + g * conv.group_floats);
  }
  conv.weights = std::move(packed);
}

// A Gemm (no transposed first operand) or MatMul whose second operand is a constant matrix.
std::shared_ptr<MatStep> mat_step(const Node& node, const std::vector<Value>& values) {
  const Tensor* w = constant_of(values, input_at(node, 1));
  if (w == nullptr || w->rank() != 2 || node.outputs.size() != 1) return nullptr;
  bool gemm = node.op == "Gemm";
  // The first operand's rank must be known to fit: a matrix for Gemm, at least one for MatMul.
  const auto& first = values[static_cast<std::size_t>(input_at(node, 0))].fact.shape;
  if (!first || (gemm ? first->size() != 2 : first->size() < 2)) return nullptr;
  auto step = std::make_shared<MatStep>();
  bool trans_b = gemm && node.int_attr("transB", 0) != 0;
  if (gemm && node.int_attr("transA", 0) != 0) return nullptr;
  float alpha = gemm ? node.float_attr("alpha", 1.0F) : 1.0F;
  float beta = gemm ? node.float_attr("beta", 1.0F) : 1.0F;
  step->two_dimensional = gemm;
  step->k = trans_b ? w->shape()[1] : w->shape()[0];
  step->n = trans_b ? w->shape()[0] : w->shape()[1];
  // Rows in all: every dimension of the first operand but its last.
  std::int64_t rows = 1;
  for (std::size_t d = 0; d + 1 < first->size(); ++d) {
    const Dim& dim = (*first)[d];
    rows = dim.is_fixed() && rows > 0 ? rows * *dim.value : -1;
  }
  step->panel = rows == 1 ? one_row_panel : std::max<std::int64_t>(step->n, 1);
  step->weights.resize(static_cast<std::size_t>(step->k * step->n));
  for (std::int64_t start = 0; start < step->n; start += step->panel) {
    const std::int64_t width = std::min(step->panel, step->n - start);
    float* panel = step->weights.data() + start * step->k;
    for (std::int64_t k = 0; k < step->k; ++k) {
      for (std::int64_t j = 0; j < width; ++j) {
        const std::int64_t n = start + j;
        std::int64_t from = trans_b ? n * step->k + k : k * step->n + n;
        panel[k * width + j] = alpha * w->floats()[static_cast<std::size_t>(from)];
      }
    }
  }
  if (gemm && input_at(node, 2) >= 0) {
    const Tensor* c = constant_of(values, input_at(node, 2));
    if (c == nullptr) return nullptr;
    bool row = c->size() == step->n && (c->rank() == 1 || (c->rank() == 2 && c->shape()[0] == 1));
    if (!row && c->size() != 1) return nullptr;
    step->bias.resize(static_cast<std::size_t>(step->n));
    for (std::int64_t n = 0; n < step->n; ++n) {
      step->bias[static_cast<std::size_t>(n)] =
          beta * c->floats()[row ? static_cast<std::size_t>(n) : 0];
    }
  }
  return step;
}

}  // namespace

Result<std::shared_ptr<const Plan>> make_plan(const Network& network) {
  if (!network.analysed()) return Error("the network has not been analysed");
  if (network.input_ids().size() != 1) {
    return Error("the network takes " + std::to_string(network.input_ids().size()) +
                 " inputs, and a plan runs on one");
  }
  auto plan = std::shared_ptr<Plan>(new Plan());
  plan->kernels_ = &kernels::chosen_kernels();
  plan->input_ = network.inputs()[0];
  plan->outputs_ = network.outputs();
  plan->input_id_ = network.input_ids()[0];
  plan->output_ids_ = network.output_ids();
  const std::vector<Value>& values = network.values();
  const std::vector<Node>& nodes = network.nodes();
  std::size_t count = values.size();
  plan->constants_.resize(count);
  for (std::size_t i = 0; i < count; ++i) plan->constants_[i] = values[i].fact.constant;

  // Who reads each value, and where each is made.
  std::vector<std::vector<std::size_t>> readers(count);
  std::vector<int> made_at(count, -1);
  std::vector<bool> is_output(count, false);
  for (int id : plan->output_ids_) is_output[static_cast<std::size_t>(id)] = true;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (int in : nodes[i].inputs) {
      if (in >= 0) readers[static_cast<std::size_t>(in)].push_back(i);
    }
    for (int out : nodes[i].outputs) made_at[static_cast<std::size_t>(out)] = static_cast<int>(i);
  }
  // The one node reading `id`, when no other reads it and it is not an output.
  auto sole_reader = [&](int id) -> std::optional<std::size_t> {
    const auto& r = readers[static_cast<std::size_t>(id)];
    if (r.size() != 1 || is_output[static_cast<std::size_t>(id)]) return std::nullopt;
    if (std::count(nodes[r[0]].inputs.begin(), nodes[r[0]].inputs.end(), id) != 1)
      return std::nullopt;
    return r[0];
  };

  std::vector<bool> taken(nodes.size(), false);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (taken[i]) continue;
    const Node& node = nodes[i];
    const Operator* op = find_operator(node.op);
    if (op == nullptr) return Error("the operator `" + node.op + "` is not one this build runs");
    Plan::Step step;
    step.node = node;
    step.op = op;
    step.outputs = node.outputs;
    std::shared_ptr<ConvStep> conv;
    std::shared_ptr<MatStep> mat;
    if (node.op == "Conv" && node.outputs.size() == 1 && input_at(node, 0) >= 0) {
      conv = conv_step(node, values);
    } else if ((node.op == "Gemm" || node.op == "MatMul") && input_at(node, 0) >= 0) {
      mat = mat_step(node, values);
    }
    if (conv || mat) {
      step.kind = conv ? Kind::conv : Kind::matmul;
      step.reads = {node.inputs[0]};
      int out = node.outputs[0];
      // Take in what follows while each result has one reader: BatchNormalization (before
      // anything else), one activation, then one residual Add.
      while (auto next = sole_reader(out)) {
        const Node& n2 = nodes[*next];
        if (n2.outputs.size() != 1) break;
        if (n2.op == "BatchNormalization" && conv && step.activation.act == Act::none &&
            step.residual < 0 && input_at(n2, 0) == out && fold_batch_norm(*conv, n2, values)) {
        } else if (auto a = activation_of(n2, values); a && input_at(n2, 0) == out &&
                                                       step.activation.act == Act::none &&
                                                       step.residual < 0) {
          step.activation = *a;
        } else if (n2.op == "Add" && n2.inputs.size() == 2 && step.residual < 0) {
          int other = n2.inputs[0] == out ? n2.inputs[1] : n2.inputs[0];
          // The other side must be computed (not a constant) and ready where the step runs.
          if (other < 0 || other == out || plan->constants_[static_cast<std::size_t>(other)] ||
              made_at[static_cast<std::size_t>(other)] >= static_cast<int>(i)) {
            break;
          }
          step.residual = other;
          step.residual_add = n2;
          step.reads.push_back(other);
        } else {
          break;
        }
        taken[*next] = true;
        out = n2.outputs[0];
      }
      step.outputs = {out};
      if (conv) {
        pack_conv(*conv, *plan->kernels_);
        step.conv = std::move(conv);
      } else {
        step.mat = std::move(mat);
      }
    } else {
      auto a = activation_of(node, values);
      if (a) {
        step.kind = Kind::unary;
        step.activation = *a;
      } else if (node.op == "GlobalAveragePool") {
        step.kind = Kind::global_pool;
      } else if ((node.op == "Add" || node.op == "Mul") && node.inputs.size() == 2) {
        step.kind = Kind::binary;
      } else if (node.op == "Flatten") {
        step.kind = Kind::flatten;
      } else if (node.op == "Softmax") {
        step.kind = Kind::softmax;
      } else if (node.op == "Resize") {
        step.kind = Kind::resize;
      } else if (node.op == "LayerNormalization" && node.outputs.size() == 1) {
        step.kind = Kind::layer_norm;
      } else if (node.op == "Erf") {
        step.kind = Kind::erf;
      }
      step.reads = node.inputs;
    }
    plan->steps_.push_back(std::move(step));
  }

  // Buffers by liveness: a computed value takes a free buffer when made and gives it back after
  // its last reader; outputs keep theirs.
  std::vector<int> last_read(count, -1);
  for (std::size_t s = 0; s < plan->steps_.size(); ++s) {
    for (int in : plan->steps_[s].reads) {
      if (in >= 0) last_read[static_cast<std::size_t>(in)] = static_cast<int>(s);
    }
  }
  plan->buffer_of_.assign(count, -1);
  std::vector<int> free_buffers;
  std::vector<std::int64_t> held;  // per buffer, the element count of its values (-1: open)
  auto static_size = [&](int id) -> std::int64_t {
    const auto& shape = values[static_cast<std::size_t>(id)].fact.shape;
    if (!shape) return -1;
    auto fixed = op::all_fixed(*shape);
    if (!fixed) return -1;
    auto n = element_count(*fixed);
    return n.ok() ? *n : -1;
  };
  for (std::size_t s = 0; s < plan->steps_.size(); ++s) {
    const Plan::Step& step = plan->steps_[s];
    for (int out : step.outputs) {
      // A value of a size known ahead takes a buffer that only ever holds that size, so that it
      // is never resized (nor its growth cleared) again, run after run.
      std::int64_t size = static_size(out);
      auto pick = std::find_if(free_buffers.begin(), free_buffers.end(),
                               [&](int b) { return held[static_cast<std::size_t>(b)] == size; });
      if (pick == free_buffers.end()) {
        free_buffers.push_back(static_cast<int>(plan->buffer_count_++));
        held.push_back(size);
        pick = free_buffers.end() - 1;
      }
      int b = *pick;
      free_buffers.erase(pick);
      plan->buffer_of_[static_cast<std::size_t>(out)] = b;
    }
    auto release = [&](int id) {
      auto v = static_cast<std::size_t>(id);
      if (plan->buffer_of_[v] >= 0 && !is_output[v]) free_buffers.push_back(plan->buffer_of_[v]);
    };
    std::vector<int> released;
    for (int in : step.reads) {
      if (in >= 0 && last_read[static_cast<std::size_t>(in)] == static_cast<int>(s) &&
          std::find(released.begin(), released.end(), in) == released.end()) {
        released.push_back(in);
        release(in);
      }
    }
    for (int out : step.outputs) {
      if (last_read[static_cast<std::size_t>(out)] < 0) release(out);
    }
  }
  return std::shared_ptr<const Plan>(std::move(plan));
}

const Tensor* Plan::value(int id, const Workspace& space, const Tensor& input) const {
  if (id < 0) return nullptr;
  auto v = static_cast<std::size_t>(id);
  if (constants_[v]) return constants_[v].get();
  if (id == input_id_) return &input;
  int b = buffer_of_[v];
  return b < 0 ? nullptr : &space.buffers[static_cast<std::size_t>(b)];
}

namespace {

// The padded input rows a stride-1 convolution's product reads for one output row: every row
// the kernel window spans, kept in a ring of one group's channels, [channel][slot][PW].
struct PaddedRows {
  std::int64_t span = 0, pw = 0;  // rows the window spans; padded row width
  std::int64_t channel_floats() const { return span * pw; }
  std::int64_t floats(std::int64_t channels) const { return channels * channel_floats(); }
};

PaddedRows padded_rows(const op::ConvGeometry& g) {
  return {(g.kh - 1) * g.dh + 1, g.w + g.pl + g.pr};
}

// Output rows a worker makes from one ring: its first ones need the window's rows above them
// copied besides their own.
constexpr std::int64_t ring_band = 8;
// Columns of an output row one product works. A multiple of every kernel set's column block,
// and of the runs the rows past the last whole row block are worked in on x86-64-v3 (48 columns
// for two rows, 32 for three), so that a wide row's pieces are all whole runs.
constexpr std::int64_t row_piece = 288;
// A ring larger than this (padding far wider than the picture) goes through im2col instead.
constexpr std::int64_t most_ring_floats = std::int64_t{1} << 20;

// A convolution of stride 1 as products that read its input in place. A worker makes a band of
// output rows of one picture and group: each padded input row the window reaches (zeros outside
// the input) is copied once into a ring of rows, and for a run of columns of one output row, row
// (ci, ky, kx) of the product's right operand is then a run of consecutive floats of the ring. The
// sums are those of im2col's columns (padding taps add w · 0 as its zeros did), in the same order.
Status conv_in_place(const ConvStep& c, const op::ConvGeometry& g, const kernels::Epilogue& e,
                     const float* xd, const float* res, float* od, const kernels::KernelSet& set,
                     Workers* workers) {
  const PaddedRows ring = padded_rows(g);
  const std::int64_t in_plane = g.h * g.w, plane = g.oh * g.ow;
  const std::int64_t cg = g.c / g.group, mg = g.m / g.group;
  const std::int64_t k = cg * g.kh * g.kw;
  // Each output row in pieces of row_piece columns (the last one narrower), so that every
  // piece's results are plain runs of an output row.
  const std::int64_t piece = row_piece;
  const std::int64_t bands = tiles(g.oh, ring_band);
  return split(workers, g.n * g.group * bands, g.n * g.m * plane * k, [&](std::int64_t item) {
    const std::int64_t oy0 = item % bands * ring_band, oy1 = std::min(g.oh, oy0 + ring_band);
    const std::int64_t grp = item / bands % g.group, n = item / bands / g.group;
    const float* input = xd + (n * g.c + grp * cg) * in_plane;
    float* rows = thread_scratch(ring.floats(cg) + k * set.nr);
    float* scratch = rows + ring.floats(cg);
    thread_local std::vector<std::int64_t> starts;
    starts.resize(static_cast<std::size_t>(k));
    // Padded row r (input row r - pt) of every channel into its slot, r mod span.
    auto fill = [&](std::int64_t r) {
      const std::int64_t iy = r - g.pt;
      float* slot = rows + r % ring.span * ring.pw;
      for (std::int64_t ci = 0; ci < cg; ++ci) {
        float* to = slot + ci * ring.channel_floats();
        if (iy < 0 || iy >= g.h) {
          std::fill(to, to + ring.pw, 0.0F);
          continue;
        }
        const float* from = input + ci * in_plane + iy * g.w;
        std::fill(to, to + g.pl, 0.0F);
        std::copy(from, from + g.w, to + g.pl);
        std::fill(to + g.pl + g.w, to + ring.pw, 0.0F);
        // The channel's next row is copied after the products of this output row: asked for
        // now, it comes from memory while they run.
        if (iy + 1 < g.h) {
          for (std::int64_t j = 0; j < g.w; j += cache_line_floats) prefetch(from + g.w + j);
        }
      }
    };
    for (std::int64_t r = oy0; r + 1 < oy0 + ring.span; ++r) fill(r);
    for (std::int64_t oy = oy0; oy < oy1; ++oy) {
      fill(oy + ring.span - 1);
      // Padded row oy + ky · dh is in slot (oy + ky · dh) mod span, found without a division
      // per tap: ky · dh < span.
      const std::int64_t first_slot = oy % ring.span;
      std::int64_t* start = starts.data();
      for (std::int64_t ci = 0; ci < cg; ++ci) {
        std::int64_t slot = first_slot;
        for (std::int64_t ky = 0; ky < g.kh; ++ky) {
          const std::int64_t row = ci * ring.channel_floats() + slot * ring.pw;
          for (std::int64_t kx = 0; kx < g.kw; ++kx) *start++ = row + kx * g.dw;
          slot += g.dh;
          if (slot >= ring.span) slot -= ring.span;
        }
      }
      for (std::int64_t ox0 = 0; ox0 < g.ow; ox0 += piece) {
        kernels::GemmArgs a;
        a.a = c.weights.data() + grp * c.group_floats;
        a.m = mg, a.k = k;
        a.b = rows + ox0, a.b_rows = starts.data();
        const std::int64_t first = (n * g.m + grp * mg) * plane + oy * g.ow + ox0;
        a.c = od + first, a.ldc = plane;
        a.m0 = 0, a.m1 = mg, a.n0 = 0, a.n1 = std::min(piece, g.ow - ox0);
        a.epilogue = e;
        a.epilogue.bias = c.bias.data() + grp * mg;
        if (res != nullptr) a.epilogue.residual = res + first;
        a.scratch = scratch;
        set.gemm(a);
      }
    }
  });
}

Status run_conv(const ConvStep& c, const Activation& act, const Tensor& x, const Tensor* residual,
                Tensor& out, const kernels::KernelSet& set, Workers* workers) {
  VELMOR_TRY_ASSIGN(op::ConvGeometry g, op::conv_geometry(c.node, x.shape(), c.weight_shape));
  if (x.shape()[1] != g.c) return op::node_error(c.node, "its input does not fit its weights");
  Ints shape = {g.n, g.m, g.oh, g.ow};
  VELMOR_TRY_ASSIGN(std::int64_t total, element_count(shape));
  const float* res = residual != nullptr ? residual->floats().data() : nullptr;
  out.reuse_as_f32(shape, total);
  const float* xd = x.floats().data();
  float* od = out.floats().data();
  const std::int64_t plane = g.oh * g.ow;
  const std::int64_t in_plane = g.h * g.w;
  kernels::Epilogue e = epilogue_of(act);
  if (c.depthwise) {
    // Channels go to the kernel in runs, which share its setup; a run stays in one picture.
    const std::int64_t runs = tiles(g.m, depthwise_run);
    return split(workers, g.n * runs, total * g.kh * g.kw, [&](std::int64_t item) {
      const std::int64_t ch = item % runs * depthwise_run;
      const std::int64_t first = item / runs * g.m + ch;
      kernels::DepthwiseArgs d;
      d.channels = std::min(depthwise_run, g.m - ch);
      d.x = xd + first * in_plane;
      d.h = g.h, d.w = g.w;
      d.weights = c.weights.data() + ch * g.kh * g.kw;
      d.kh = g.kh, d.kw = g.kw, d.sh = g.sh, d.sw = g.sw, d.dh = g.dh, d.dw = g.dw;
      d.pt = g.pt, d.pl = g.pl, d.oh = g.oh, d.ow = g.ow;
      d.out = od + first * plane;
      d.bias = c.bias.data() + ch;
      d.epilogue = e;
      if (res != nullptr) d.epilogue.residual = res + first * plane;
      d.scratch = thread_scratch(set.depthwise_scratch(d));
      set.depthwise(d);
    });
  }
  const std::int64_t cg = g.c / g.group, mg = g.m / g.group;
  const std::int64_t k = cg * g.kh * g.kw;
  const bool pointwise = g.kh == 1 && g.kw == 1 && g.sh == 1 && g.sw == 1 && g.pt == 0 &&
                         g.pl == 0 && g.oh == g.h && g.ow == g.w;
  if (pointwise) {
    // The input's channel planes are already the product's right operand.
    const std::int64_t rows = tiles(mg, row_group), cols = tiles(plane, column_tile);
    return split(workers, g.n * g.group * rows * cols, total * k, [&](std::int64_t item) {
      std::int64_t col = item % cols, row = (item / cols) % rows, ng = item / cols / rows;
      std::int64_t grp = ng % g.group, n = ng / g.group;
      kernels::GemmArgs a;
      a.a = c.weights.data() + grp * c.group_floats;
      a.m = mg, a.k = k;
      a.b = xd + (n * g.c + grp * cg) * in_plane, a.ldb = plane;
      std::int64_t first = (n * g.m + grp * mg) * plane;
      a.c = od + first, a.ldc = plane;
      a.m0 = row * row_group, a.m1 = std::min(mg, a.m0 + row_group);
      a.n0 = col * column_tile, a.n1 = std::min(plane, a.n0 + column_tile);
      a.epilogue = e;
      a.epilogue.bias = c.bias.data() + grp * mg;
      if (res != nullptr) a.epilogue.residual = res + first;
      a.scratch = thread_scratch(k * set.nr);
      set.gemm(a);
    });
  }
  const PaddedRows ring = padded_rows(g);
  // Each factor of the ring's size is bounded first, so that their product cannot overflow.
  const bool ring_fits = cg <= most_ring_floats && ring.span <= most_ring_floats &&
                         ring.pw <= most_ring_floats && ring.floats(cg) <= most_ring_floats;
  if (g.sh == 1 && g.sw == 1 && ring_fits) {
    return conv_in_place(c, g, e, xd, res, od, set, workers);
  }
  const std::int64_t cols = tiles(plane, im2col_tile);
  return split(workers, g.n * g.group * cols, total * k, [&](std::int64_t item) {
    std::int64_t tile = item % cols, ng = item / cols;
    std::int64_t grp = ng % g.group, n = ng / g.group;
    std::int64_t p0 = tile * im2col_tile;
    std::int64_t width = std::min(im2col_tile, plane - p0);
    float* scratch = thread_scratch(k * width + k * set.nr);
    float* col = scratch + k * set.nr;
    // Where the tile starts in the output plane, worked out once: divisions cost more than a
    // row's copy.
    const std::int64_t oy0 = p0 / g.ow, ox0 = p0 % g.ow;
    for (std::int64_t ci = 0; ci < cg; ++ci) {
      const float* src = xd + (n * g.c + grp * cg + ci) * in_plane;
      for (std::int64_t ky = 0; ky < g.kh; ++ky) {
        for (std::int64_t kx = 0; kx < g.kw; ++kx) {
          float* row = col + ((ci * g.kh + ky) * g.kw + kx) * width;
          std::int64_t oy = oy0, ox = ox0;
          for (std::int64_t j = 0; j < width;) {
            // One run along an output row.
            std::int64_t run = std::min(width - j, g.ow - ox);
            std::int64_t iy = oy * g.sh - g.pt + ky * g.dh;
            if (iy < 0 || iy >= g.h) {
              std::fill(row + j, row + j + run, 0.0F);
            } else {
              const float* line = src + iy * g.w;
              const std::int64_t ix = ox * g.sw - g.pl + kx * g.dw;
              // The steps t whose column ix + t·sw is inside the row: [lo, hi).
              std::int64_t lo = 0, hi = 0;
              if (g.sw == 1) {
                lo = ix >= 0 ? 0 : -ix;
                hi = ix >= g.w ? 0 : g.w - ix;
              } else {
                lo = ix >= 0 ? 0 : (-ix + g.sw - 1) / g.sw;
                hi = ix >= g.w ? 0 : (g.w - ix + g.sw - 1) / g.sw;
              }
              lo = std::min(lo, run);
              hi = std::clamp(hi, lo, run);
              float* to = row + j;
              std::fill(to, to + lo, 0.0F);
              if (g.sw == 1) {
                std::copy(line + ix + lo, line + ix + hi, to + lo);
              } else if (g.sw == 2) {
                copy_every<2>(to, line + ix, lo, hi, 2);
              } else {
                copy_every<0>(to, line + ix, lo, hi, g.sw);
              }
              std::fill(to + hi, to + run, 0.0F);
            }
            j += run;
            ox = 0;
            ++oy;
          }
        }
      }
    }
    kernels::GemmArgs a;
    a.a = c.weights.data() + grp * c.group_floats;
    a.m = mg, a.k = k;
    a.b = col, a.ldb = width;
    std::int64_t first = (n * g.m + grp * mg) * plane + p0;
    a.c = od + first, a.ldc = plane;
    a.m0 = 0, a.m1 = mg, a.n0 = 0, a.n1 = width;
    a.epilogue = e;
    a.epilogue.bias = c.bias.data() + grp * mg;
    if (res != nullptr) a.epilogue.residual = res + first;
    a.scratch = scratch;
    set.gemm(a);
  });
}

Status run_matmul(const MatStep& m, const Node& node, const Activation& act, const Tensor& x,
                  const Tensor* residual, Tensor& out, std::vector<float>& packed,
                  const kernels::KernelSet& set, Workers* workers) {
  if (x.type() != ElementType::Float32 || x.rank() < 2 || (m.two_dimensional && x.rank() != 2)) {
    return op::node_error(node, "its first operand is not a float32 matrix");
  }
  if (x.shape().back() != m.k) {
    return op::node_error(node, "its inner dimensions " + std::to_string(x.shape().back()) +
                                    " and " + std::to_string(m.k) + " differ");
  }
  Ints shape = x.shape();
  shape.back() = m.n;
  VELMOR_TRY_ASSIGN(std::int64_t total, element_count(shape));
  const std::int64_t rows = x.size() / std::max<std::int64_t>(m.k, 1);
  packed.resize(static_cast<std::size_t>(set.packed_size(rows, m.k)));
  set.pack_a(x.floats().data(), m.k, rows, m.k, packed.data());
  const float* res = residual != nullptr ? residual->floats().data() : nullptr;
  out.reuse_as_f32(shape, total);
  float* od = out.floats().data();
  kernels::Epilogue e = epilogue_of(act);
  e.bias = m.bias.empty() ? nullptr : m.bias.data();
  e.bias_per_column = true;
  e.residual = res;
  const std::int64_t row_items = tiles(rows, row_group), cols = tiles(m.n, column_tile);
  return split(workers, row_items * cols, total * m.k, [&](std::int64_t item) {
    std::int64_t col = item % cols, row = item / cols;
    const std::int64_t n1 = std::min(m.n, (col + 1) * column_tile);
    float* scratch = thread_scratch(m.k * set.nr);
    // One call per weight panel the item's columns reach, its columns counted from the panel's
    // first.
    for (std::int64_t from = col * column_tile; from < n1;) {
      const std::int64_t start = from / m.panel * m.panel;
      const std::int64_t width = std::min(m.panel, m.n - start);
      const std::int64_t to = std::min(n1, start + width);
      kernels::GemmArgs a;
      a.a = packed.data();
      a.m = rows, a.k = m.k;
      a.b = m.weights.data() + start * m.k, a.ldb = width;
      a.c = od + start, a.ldc = m.n;
      a.m0 = row * row_group, a.m1 = std::min(rows, a.m0 + row_group);
      a.n0 = from - start, a.n1 = to - start;
      a.epilogue = e;
      if (e.bias != nullptr) a.epilogue.bias = e.bias + start;
      if (e.residual != nullptr) a.epilogue.residual = e.residual + start;
      a.scratch = scratch;
      set.gemm(a);
      from = to;
    }
  });
}

void global_pool(const Tensor& x, Tensor& out, const kernels::KernelSet& set) {
  Ints shape = x.shape();
  for (std::size_t d = 2; d < shape.size(); ++d) shape[d] = 1;
  std::int64_t outer = shape[0] * shape[1];
  std::int64_t inner = x.size() / std::max<std::int64_t>(outer, 1);
  out.reuse_as_f32(shape, outer);
  set.means(x.floats().data(), outer, inner, out.floats().data());
}

// Add or Mul of two float tensors of the same shape, of a tensor and one value, or of a picture
// and one value per channel ([N, C, 1, 1]); false for other shapes, which take the general path.
bool binary(const Node& node, const Tensor& a, const Tensor& b, Tensor& out,
            const kernels::KernelSet& set) {
  if (a.type() != ElementType::Float32 || b.type() != ElementType::Float32) return false;
  const bool mul = node.op == "Mul";
  auto per_channel = [](const Tensor& big, const Tensor& small) {
    return big.rank() == 4 && small.rank() == 4 && small.shape()[0] == big.shape()[0] &&
           small.shape()[1] == big.shape()[1] && small.shape()[2] == 1 && small.shape()[3] == 1;
  };
  const Tensor* big = &a;
  const Tensor* small = &b;
  std::int64_t inner = 0;  // elements per value of `small`
  if (a.shape() == b.shape()) {
    inner = 1;
  } else if (b.size() == 1 && b.rank() <= a.rank()) {
    inner = a.size();
  } else if (a.size() == 1 && a.rank() <= b.rank()) {
    big = &b, small = &a, inner = b.size();
  } else if (per_channel(a, b)) {
    inner = a.shape()[2] * a.shape()[3];
  } else if (per_channel(b, a)) {
    big = &b, small = &a, inner = b.shape()[2] * b.shape()[3];
  } else {
    return false;
  }
  out.reuse_as_f32(big->shape(), big->size());
  const float* x = big->floats().data();
  const float* y = small->floats().data();
  float* o = out.floats().data();
  const std::int64_t total = big->size();
  if (inner == 1) {
    if (mul) {
      for (std::int64_t i = 0; i < total; ++i) o[i] = x[i] * y[i];
    } else {
      for (std::int64_t i = 0; i < total; ++i) o[i] = x[i] + y[i];
    }
    return true;
  }
  if (inner > 0) set.per_run(x, y, total / inner, inner, mul, o);
  return true;
}

// Pixels a Softmax over a picture's channels works at once: their values of every channel stay in
// the caches across its three passes.
constexpr std::int64_t softmax_block = 256;

// Softmax along `axis` into `out`; each row is worked along the softmax axis in order, blocks of a
// picture's pixels side by side.
Status softmax(const Node& node, const Tensor& x, Tensor& out, const kernels::KernelSet& set) {
  VELMOR_TRY_ASSIGN(std::int64_t axis,
                    op::normalise_axis(node.int_attr("axis", -1), x.rank(), node));
  std::int64_t outer = 1, inner = 1, n = x.shape()[static_cast<std::size_t>(axis)];
  for (std::int64_t d = 0; d < axis; ++d) outer *= x.shape()[static_cast<std::size_t>(d)];
  for (std::int64_t d = axis + 1; d < x.rank(); ++d)
    inner *= x.shape()[static_cast<std::size_t>(d)];
  out.reuse_as_f32(x.shape(), x.size());
  const float* src = x.floats().data();
  float* dst = out.floats().data();
  const std::int64_t block = std::min(inner, softmax_block);
  thread_local std::vector<float> row;
  if (row.size() < static_cast<std::size_t>(2 * block))
    row.resize(static_cast<std::size_t>(2 * block));
  float* max = row.data();
  float* sum = row.data() + block;
  for (std::int64_t o = 0; o < outer; ++o) {
    for (std::int64_t i0 = 0; i0 < inner; i0 += block) {
      const std::int64_t count = std::min(block, inner - i0);
      const float* in = src + o * n * inner + i0;
      float* to = dst + o * n * inner + i0;
      std::fill(max, max + count, -INFINITY);
      std::fill(sum, sum + count, 0.0F);
      for (std::int64_t k = 0; k < n; ++k) {
        for (std::int64_t i = 0; i < count; ++i) max[i] = std::max(max[i], in[k * inner + i]);
      }
      for (std::int64_t k = 0; k < n; ++k)
        set.exp_sums(in + k * inner, max, count, to + k * inner, sum);
      for (std::int64_t k = 0; k < n; ++k) {
        for (std::int64_t i = 0; i < count; ++i) to[k * inner + i] /= sum[i];
      }
    }
  }
  return ok();
}

}  // namespace

Status Plan::run_step(const Step& step, Workspace& space, const Tensor& input,
                      Workers* workers) const {
  std::vector<const Tensor*> args;
  args.reserve(step.reads.size());
  for (int in : step.reads) {
    const Tensor* t = value(in, space, input);
    if (in >= 0 && t == nullptr)
      return Error("a value was used before it was made").context(step.node.label());
    args.push_back(t);
  }
  auto buffer = [&](int id) -> Tensor& {
    return space.buffers[static_cast<std::size_t>(buffer_of_[static_cast<std::size_t>(id)])];
  };
  auto generic = [&](const Node& node, std::vector<const Tensor*> in,
                     const std::vector<int>& outputs) -> Status {
    VELMOR_TRY_ASSIGN(std::vector<Tensor> results, find_operator(node.op)->run(node, in, workers));
    if (results.size() < outputs.size()) {
      return Error("it made fewer outputs than it names").context(node.label());
    }
    for (std::size_t k = 0; k < outputs.size(); ++k) buffer(outputs[k]) = std::move(results[k]);
    return ok();
  };
  switch (step.kind) {
    case Kind::conv:
    case Kind::matmul: {
      const Tensor& x = *args[0];
      if (x.type() != ElementType::Float32)
        return op::node_error(step.node, "its input is not float32");
      const Tensor* residual = step.residual >= 0 ? args[1] : nullptr;
      Tensor& out = buffer(step.outputs[0]);
      // The residual is summed as the results are stored when its shape is the output's;
      // otherwise it is broadcast after.
      std::optional<Ints> shape;
      if (step.conv) {
        VELMOR_TRY_ASSIGN(op::ConvGeometry g,
                          op::conv_geometry(step.conv->node, x.shape(), step.conv->weight_shape));
        shape = Ints{g.n, g.m, g.oh, g.ow};
      } else if (x.rank() >= 1) {
        shape = x.shape();
        shape->back() = step.mat->n;
      }
      const bool fused = residual != nullptr && residual->type() == ElementType::Float32 && shape &&
                         residual->shape() == *shape;
      const Tensor* r = fused ? residual : nullptr;
      if (step.conv) {
        VELMOR_CHECK(run_conv(*step.conv, step.activation, x, r, out, *kernels_, workers));
      } else {
        VELMOR_CHECK(run_matmul(*step.mat, step.node, step.activation, x, r, out, space.packed,
                                *kernels_, workers));
      }
      if (residual != nullptr && !fused) {
        Tensor made = std::move(out);
        const bool first = step.residual_add.inputs[0] == step.residual;
        std::vector<const Tensor*> in = first ? std::vector<const Tensor*>{residual, &made}
                                              : std::vector<const Tensor*>{&made, residual};
        return generic(step.residual_add, in, step.outputs);
      }
      return ok();
    }
    case Kind::unary: {
      const Tensor& x = *args[0];
      if (x.type() != ElementType::Float32) break;
      Tensor& out = buffer(step.outputs[0]);
      out.reuse_as_f32(x.shape(), x.size());
      const float* xd = x.floats().data();
      float* od = out.floats().data();
      for (std::int64_t i = 0; i < x.size(); ++i) od[i] = apply(step.activation, xd[i]);
      return ok();
    }
    case Kind::global_pool: {
      const Tensor& x = *args[0];
      if (x.type() != ElementType::Float32 || x.rank() < 3) break;
      global_pool(x, buffer(step.outputs[0]), *kernels_);
      return ok();
    }
    case Kind::binary:
      if (args[0] != nullptr && args[1] != nullptr &&
          binary(step.node, *args[0], *args[1], buffer(step.outputs[0]), *kernels_)) {
        return ok();
      }
      break;
    case Kind::flatten: {
      const Tensor& x = *args[0];
      std::int64_t axis = step.node.int_attr("axis", 1);
      if (axis < 0) axis += x.rank();
      if (x.type() != ElementType::Float32 || axis < 0 || axis > x.rank()) break;
      std::int64_t outer = 1;
      for (std::int64_t d = 0; d < axis; ++d) outer *= x.shape()[static_cast<std::size_t>(d)];
      Tensor& out = buffer(step.outputs[0]);
      Ints shape = {outer, outer == 0 ? 0 : x.size() / outer};
      out.reuse_as_f32(shape, x.size());
      std::copy(x.floats().begin(), x.floats().end(), out.floats().begin());
      return ok();
    }
    case Kind::softmax:
      if (args[0]->type() != ElementType::Float32 || args[0]->rank() == 0) break;
      return softmax(step.node, *args[0], buffer(step.outputs[0]), *kernels_);
    case Kind::resize:
      return op::resize_into(step.node, args, buffer(step.outputs[0]));
    case Kind::layer_norm:
      return op::layer_norm_into(step.node, args, buffer(step.outputs[0]));
    case Kind::erf: {
      const Tensor& x = *args[0];
      if (x.type() != ElementType::Float32) break;
      Tensor& out = buffer(step.outputs[0]);
      out.reuse_as_f32(x.shape(), x.size());
      std::transform(x.floats().begin(), x.floats().end(), out.floats().begin(),
                     [](float v) { return std::erf(v); });
      return ok();
    }
    case Kind::generic:
      break;
  }
  return generic(step.node, args, step.outputs);
}

Result<std::vector<Tensor>> Plan::run(const Tensor& input, Workers* workers) const {
  if (input.type() != ElementType::Float32) {
    return Error("the input is " + element_type_name(input.type()) +
                 ", and the network takes float32");
  }
  if (input_.shape) {
    const auto& dims = *input_.shape;
    bool fits = static_cast<std::size_t>(input.rank()) == dims.size();
    for (std::size_t d = 0; fits && d < dims.size(); ++d) {
      if (dims[d].is_fixed() && *dims[d].value != input.shape()[d]) fits = false;
    }
    if (!fits) {
      std::string want = "[";
      for (std::size_t d = 0; d < dims.size(); ++d) want += (d > 0 ? ", " : "") + dims[d].text();
      return Error("the input is " + shape_text(input.shape()) + ", and the network takes " + want +
                   "]");
    }
  }
  VELMOR_TRY_ASSIGN(std::int64_t count, element_count(input.shape()));
  if (count != static_cast<std::int64_t>(input.floats().size())) {
    return Error("the input holds fewer values than its shape");
  }
  std::unique_ptr<Workspace> space;
  {
    std::lock_guard lock(spare_mutex_);
    if (!spare_.empty()) {
      space = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!space) {
    space = std::make_unique<Workspace>();
    space->buffers.resize(buffer_count_);
  }
  Status status = ok();
  for (const Step& step : steps_) {
    status = run_step(step, *space, input, workers);
    if (!status.ok()) break;
  }
  std::vector<Tensor> outputs;
  if (status.ok()) {
    for (int id : output_ids_) {
      const Tensor* t = value(id, *space, input);
      if (t == nullptr) {
        status = Error("an output was never made");
        break;
      }
      outputs.push_back(*t);
    }
  }
  {
    std::lock_guard lock(spare_mutex_);
    spare_.push_back(std::move(space));
  }
  if (!status.ok()) return status.error();
  return outputs;
}

Result<std::shared_ptr<const Plan>> load_plan(const std::filesystem::path& path) {
  VELMOR_TRY_ASSIGN(ModelProto model, read_model(path));
  VELMOR_TRY_ASSIGN(Network network, build_network(model));
  VELMOR_TRY_ASSIGN(network, analyse_network(std::move(network)));
  return make_plan(network);
}

}  // namespace velmor::nn
