"""Unit tests of the trainer script's parts, importing train.py as a module.

Run by CTest with Debian's Python: python3 -m unittest discover -s tests/gym/trainer
"""
import contextlib
import io
import json
import os
import random
import sys
import tempfile
import unittest

import numpy as np
import onnx
import torch
from onnx import helper, numpy_helper

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_trainer  # noqa: E402  (the stub encoder and the module loader)

train = run_trainer.load(os.path.join(HERE, "..", "..", "..", "src", "gym", "trainer", "train.py"))


def events_of(text):
    return [json.loads(line) for line in text.splitlines()]


class Folder:
    """An export of anomaly crops, seeded noise, each item named by index and class."""

    def __init__(self, classes_of, width=28, height=28, bands=3):
        self.dir = tempfile.TemporaryDirectory()
        self.path = self.dir.name
        rng = np.random.default_rng(1)
        self.items = []
        for i, k in enumerate(classes_of):
            name = "%06d.png" % i
            levels = rng.integers(0, 255, size=(height, width, bands), dtype=np.uint8)
            from PIL import Image

            Image.fromarray(levels if bands == 3 else levels[:, :, 0]).save(
                os.path.join(self.path, name))
            self.items.append({"capture": "%06d" % i, "crop": name, "class": k})
        self.job = {"task": "anomaly", "classes": ["good", "defect"], "bands": bands,
                    "input": {"width": width, "height": height}, "shrink": 1, "batch": 4}

    def close(self):
        self.dir.cleanup()


def run_fit(folder, train_items, held_items, job=None):
    out = io.StringIO()
    run_folder = tempfile.mkdtemp(dir=folder.path)
    saved = train.encoder, train.export_onnx
    train.encoder = run_trainer.stub_encoder
    train.export_onnx = lambda model, job, run: None
    try:
        with contextlib.redirect_stdout(out):
            train.fit_anomaly(job or folder.job, folder.path, train_items, held_items, "cpu",
                              run_folder)
    finally:
        train.encoder, train.export_onnx = saved
    return events_of(out.getvalue())


class AnomalyFit(unittest.TestCase):
    def test_an_input_of_no_whole_cells_is_refused_with_the_nearest_size(self):
        folder = Folder([0] * 6, width=21, height=35)
        job = dict(folder.job, input={"width": 21, "height": 35})
        with self.assertRaises(train.Refusal) as refused:
            run_fit(folder, folder.items, [], job)
        self.assertEqual(str(refused.exception),
                         "the network's input is 21x35, and an anomaly model looks in 14 px cells: "
                         "make the region (over shrink) a multiple of 14 on each side, like 28x28")
        folder.close()

    def test_fewer_than_five_good_items_are_refused(self):
        folder = Folder([0, 0, 0, 0, 1, 1])
        with self.assertRaises(train.Refusal) as refused:
            run_fit(folder, folder.items, [])
        self.assertEqual(str(refused.exception),
                         "there are 4 good captures to fit on, and fitting needs at least 5: one "
                         "in five is set aside to say how unlike a good part a good part can be")
        job = dict(folder.job, classes=["ok", "defect"])
        with self.assertRaises(train.Refusal) as refused:
            run_fit(Folder([0] * 6), Folder([0] * 6).items, [], job)
        self.assertIn("there are 0 good captures", str(refused.exception))
        folder.close()

    def test_exactly_five_good_set_the_first_aside_and_fit_the_bank_on_all(self):
        folder = Folder([0, 1, 0, 0, 0, 0])
        banks = []
        saved = train.make_bank

        def recording(model, samples, share, device):
            banks.append([item["capture"] for item in samples.items])
            return saved(model, samples, share, device)

        train.make_bank = recording
        try:
            events = run_fit(folder, folder.items, [])
        finally:
            train.make_bank = saved
        self.assertEqual(banks, [["000002", "000003", "000004", "000005"],
                                 ["000000", "000002", "000003", "000004", "000005"]])
        fitted, epoch, exported = events
        self.assertEqual(exported, {"event": "exported", "file": "model.onnx"})
        self.assertEqual(list(fitted), ["event", "good", "patches", "kept", "scale"])
        self.assertEqual((fitted["good"], fitted["patches"], fitted["kept"]), (5, 20, 20))
        self.assertEqual(fitted["scale"], round(fitted["scale"], 4))
        self.assertEqual(epoch, {"event": "epoch", "fit": True, "epoch": 1, "epochs": 1,
                                 "loss": 0.0, "train": {"accuracy": epoch["train"]["accuracy"]},
                                 "held_out": None})
        self.assertEqual(list(epoch), ["event", "fit", "epoch", "epochs", "loss", "train",
                                       "held_out"])
        folder.close()

    def test_held_out_items_without_a_defect_catch_nothing(self):
        folder = Folder([0] * 7)
        events = run_fit(folder, folder.items[:5], folder.items[5:])
        held = events[1]["held_out"]
        self.assertIsNone(held["caught"])
        self.assertIsNotNone(held["accuracy"])
        folder.close()

    def test_a_grey_project_repeats_its_band_for_the_encoder(self):
        folder = Folder([0] * 5, bands=1)
        model = train.Anomaly(run_trainer.stub_encoder(28, 28, "cpu"), torch.zeros(3, 384), 1, 28,
                              28)
        self.assertEqual(tuple(model.patches(torch.rand(2, 1, 28, 28)).shape), (2, 4, 384))
        self.assertEqual(tuple(model(torch.rand(1, 1, 28, 28)).shape), (1, 1, 2, 2))
        folder.close()

    def test_a_scale_of_nothing_is_floored(self):
        folder = Folder([0] * 5)
        saved_worst, saved_anomaly = train.worst, train.Anomaly
        made = []

        def recording(*args, **kwargs):
            made.append(saved_anomaly(*args, **kwargs))
            return made[-1]

        # Set-aside crops that match fitted ones exactly: every distance is 0.
        train.worst = lambda model, samples, device: [0.0] * len(samples)
        train.Anomaly = recording
        try:
            events = run_fit(folder, folder.items, [])
        finally:
            train.worst, train.Anomaly = saved_worst, saved_anomaly
        self.assertEqual(events[0]["scale"], 0.0)
        self.assertEqual(made[-1].scale, 0.000001)
        self.assertEqual(events[1]["train"], {"accuracy": 1.0})
        folder.close()


class Coreset(unittest.TestCase):
    def test_picks_are_the_farthest_first_in_picking_order(self):
        at = torch.tensor([0.0, 1.0, 2.0, 3.0, 4.0, 10.0]).reshape(6, 1)
        rows = at * torch.ones(1, 384)
        # Points on a line, as far apart in any projection: row 0 first, then the farthest from
        # every pick so far: 10 (row 5), 4 (row 4), then 2 (row 2).
        picked = train.coreset(rows, 4)
        self.assertEqual(picked[:, 0].tolist(), [0.0, 10.0, 4.0, 2.0])
        self.assertTrue(torch.equal(train.coreset(rows, 6), rows))
        self.assertTrue(torch.equal(train.coreset(rows, 9), rows))

    def test_the_bank_keeps_a_share_between_its_bounds(self):
        model = train.Anomaly(run_trainer.stub_encoder(28, 28, "cpu"), torch.zeros(1, 384), 3, 28,
                              28)

        class Pictures:
            def __init__(self, n):
                self.n = n

            def __len__(self):
                return self.n

            def __getitem__(self, i):
                return torch.rand(3, 28, 28, generator=torch.Generator().manual_seed(i)), 0

        bank, n = train.make_bank(model, Pictures(300), 0.1, "cpu")
        self.assertEqual((n, bank.shape[0]), (1200, 1000))
        bank, n = train.make_bank(model, Pictures(20), 0.1, "cpu")
        self.assertEqual((n, bank.shape[0]), (80, 80))


class PinnedFiles(unittest.TestCase):
    def test_a_fetched_file_is_hashed_before_it_reaches_the_cache(self):
        with tempfile.TemporaryDirectory() as home:
            saved_dir, saved_fetch = torch.hub.get_dir(), torch.hub.download_url_to_file
            fetched = []

            def fetch(url, path, hash_prefix=None, progress=True):
                fetched.append(url)
                with open(path, "wb") as f:
                    f.write(b"not the pinned bytes")

            torch.hub.set_dir(home)
            torch.hub.download_url_to_file = fetch
            try:
                url = "https://example.invalid/models/weights.pth"
                with self.assertRaises(train.Refusal) as refused:
                    train.pinned_file(url, "0" * 64, "{} is refused")
                cached = os.path.join(home, "checkpoints", "weights.pth")
                self.assertEqual(str(refused.exception), cached + " is refused")
                self.assertEqual(os.listdir(os.path.join(home, "checkpoints")), [])
                digest = train.hashlib.sha256(b"not the pinned bytes").hexdigest()
                self.assertEqual(train.pinned_file(url, digest, "{}"), cached)
                self.assertEqual(train.pinned_file(url, digest, "{}"), cached)  # cached now
                self.assertEqual(len(fetched), 2)
                with self.assertRaises(train.Refusal):
                    train.pinned_file(url, None, "{}")  # nothing pinned: never trusted
            finally:
                torch.hub.set_dir(saved_dir)
                torch.hub.download_url_to_file = saved_fetch


class HalfWeights(unittest.TestCase):
    def test_large_float_initializers_become_half_with_casts_before_the_graph(self):
        big = numpy_helper.from_array(np.ones((32, 32), np.float32), "big")
        small = numpy_helper.from_array(np.ones((10,), np.float32), "small")
        wide = numpy_helper.from_array(np.ones((2, 1024), np.float32), "wide")
        counts = numpy_helper.from_array(np.ones((2000,), np.int64), "counts")
        nodes = [helper.make_node("Add", ["big", "big"], ["twice"], name="add")]
        graph = helper.make_graph(nodes, "g", [], [helper.make_tensor_value_info(
            "twice", onnx.TensorProto.FLOAT, [32, 32])], [big, small, wide, counts])
        model = train.half_weights(helper.make_model(graph))
        self.assertEqual([i.name for i in model.graph.initializer],
                         ["big__f16", "small", "wide__f16", "counts"])
        self.assertEqual([i.data_type for i in model.graph.initializer],
                         [onnx.TensorProto.FLOAT16, onnx.TensorProto.FLOAT,
                          onnx.TensorProto.FLOAT16, onnx.TensorProto.INT64])
        self.assertEqual([(n.op_type, n.name, list(n.input), list(n.output))
                          for n in model.graph.node],
                         [("Cast", "big__to_f32", ["big__f16"], ["big"]),
                          ("Cast", "wide__to_f32", ["wide__f16"], ["wide"]),
                          ("Add", "add", ["big", "big"], ["twice"])])
        self.assertEqual(model.graph.node[0].attribute[0].i, onnx.TensorProto.FLOAT)


class Samples(unittest.TestCase):
    def setUp(self):
        self.folder = Folder([0, 1, 0, 1, 0])
        self.job = dict(self.folder.job, task="classify", classes=["a", "b"])

    def tearDown(self):
        self.folder.close()

    def pictures(self, augment, seed):
        random.seed(seed)
        samples = train.Samples(self.folder.path, self.folder.items, self.job, augment=True)
        samples.light, samples.flip = augment
        return [samples[i][0] for i in range(len(samples))], random.getstate()

    def test_no_augmentation_draws_nothing_and_uses_the_crops_as_exported(self):
        random.seed(5)
        before = random.getstate()
        self.job["augment"] = {"light": False, "flip": False}
        samples = train.Samples(self.folder.path, self.folder.items, self.job, augment=True)
        plain = train.Samples(self.folder.path, self.folder.items, self.job, augment=False)
        for i in range(len(samples)):
            self.assertTrue(torch.equal(samples[i][0], plain[i][0]))
        self.assertEqual(random.getstate(), before)

    def test_light_draws_gain_then_bias_and_flip_one_number(self):
        light, _ = self.pictures((True, False), 3)
        again, _ = self.pictures((True, False), 3)
        self.assertTrue(all(torch.equal(a, b) for a, b in zip(light, again)))
        random.seed(3)
        plain = train.Samples(self.folder.path, self.folder.items, self.job, augment=False)
        gain, bias = random.uniform(0.85, 1.15), random.uniform(-12.0, 12.0) / 255.0
        self.assertTrue(torch.allclose(light[0], (plain[0][0] * gain + bias).clamp(0, 1)))
        random.seed(3)
        flipped, _ = self.pictures((False, True), 3)
        random.seed(3)
        mirrored = random.random() < 0.5
        expected = plain[0][0].flip(-1) if mirrored else plain[0][0]
        self.assertTrue(torch.equal(flipped[0], expected))

    def test_a_flipped_box_is_mirrored_across_the_width(self):
        item = {"capture": "x", "crop": self.folder.items[0]["crop"],
                "boxes": [{"box": [2.0, 3.0, 10.0, 7.0], "class": 1}]}
        job = dict(self.job, task="detect", augment={"light": False, "flip": True})
        samples = train.Samples(self.folder.path, [item], job, augment=True)
        for seed in range(20):
            random.seed(seed)
            mirrored = random.random() < 0.5
            random.seed(seed)
            _, target = samples[0]
            box = [18.0, 3.0, 26.0, 7.0] if mirrored else [2.0, 3.0, 10.0, 7.0]
            self.assertEqual(target["boxes"].tolist(), [box])
            self.assertEqual(target["labels"].tolist(), [2])


class Loaders(unittest.TestCase):
    def test_an_incomplete_last_batch_is_dropped_only_when_items_exceed_the_batch(self):
        folder = Folder([0, 1, 0, 1])
        job = dict(folder.job, task="classify")
        samples = train.Samples(folder.path, folder.items, job, augment=False)
        sizes = [len(t) for _, t in train.loader(samples, 3, "classify", True, drop_last=True)]
        self.assertEqual(sizes, [3])
        sizes = [len(t) for _, t in train.loader(samples, 4, "classify", True, drop_last=False)]
        self.assertEqual(sizes, [4])
        folder.close()

    def test_recalibration_skips_single_pictures_and_ends_in_evaluation_mode(self):
        folder = Folder([0, 1, 0])
        job = dict(folder.job, task="classify", batch=2)
        samples = train.Samples(folder.path, folder.items, job, augment=False)
        seen = []

        class Net(torch.nn.Module):
            def __init__(self):
                super().__init__()
                self.norm = torch.nn.BatchNorm2d(3)

            def through(self, x):
                seen.append(x.shape[0])
                self.norm(x)

        net = Net()
        train.recalibrate(net, samples, job, "cpu")
        self.assertEqual(seen, [2])
        self.assertIsNone(net.norm.momentum)
        self.assertFalse(net.training)
        self.assertEqual(int(net.norm.num_batches_tracked), 1)
        folder.close()


class Scores(unittest.TestCase):
    def test_class_weights(self):
        self.assertEqual(train.class_weights([torch.full((4, 4), 255)], 3), [1.0, 1.0, 1.0])
        mask = torch.tensor([[0] * 8 + [1] * 2 + [7, 255]])  # 7 is no class of these 3
        weights = train.class_weights([mask], 3)
        # shares 0.8 and 0.2, median 0.5: sqrt(0.5/0.8), sqrt(0.5/0.2); no pixel of class 2
        self.assertAlmostEqual(weights[0], (0.5 / 0.8) ** 0.5)
        self.assertAlmostEqual(weights[1], (0.5 / 0.2) ** 0.5)
        self.assertEqual(weights[2], 1.0)

    def test_matched_gives_a_found_box_the_drawn_box_it_overlaps_most(self):
        found = torch.tensor([[0.0, 0.0, 10.0, 10.0], [0.0, 0.0, 9.0, 10.0]])
        drawn = torch.tensor([[0.0, 0.0, 9.0, 10.0], [0.0, 0.0, 10.0, 10.0]])
        self.assertEqual(train.matched(found, torch.tensor([0, 0]), drawn, torch.tensor([0, 0])),
                         (2, 0, 0))
        self.assertEqual(train.matched(found[:1], torch.tensor([1]), drawn[:1],
                                       torch.tensor([0])), (0, 1, 1))
        self.assertEqual(train.matched(found[:0], torch.tensor([], dtype=torch.int64),
                                       drawn[:0], torch.tensor([], dtype=torch.int64)), (0, 0, 0))

    def test_detector_scales_follow_the_strides(self):
        self.assertEqual(train.detector_scales(300),
                         [8 / 300, 16 / 300, 32 / 300, 64 / 300, 128 / 300, 256 / 300, 1.0, 1.0])


class Events(unittest.TestCase):
    def test_lines_are_ascii_with_spaced_separators_and_null_for_no_number(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            train.emit(event="log", line="Gr\u00fc\u00dfe", loss=float("nan"), more=[float("inf")])
        self.assertEqual(out.getvalue(),
                         '{"event": "log", "line": "Gr\\u00fc\\u00dfe", "loss": null, '
                         '"more": [null]}\n')

    def test_a_missing_module_is_named(self):
        saved = train.MISSING
        train.MISSING = "PIL"
        out = io.StringIO()
        try:
            with contextlib.redirect_stdout(out):
                code = train.main(["--export", "e", "--run", "r"])
        finally:
            train.MISSING = saved
        self.assertEqual(code, 1)
        self.assertEqual(events_of(out.getvalue()), [{
            "event": "error",
            "message": "the training environment is missing PIL: `velmor gym toolchain "
                       "--install` builds it"}])


class Detector(unittest.TestCase):
    def test_a_mobilenet_without_stride_markers_is_refused(self):
        from torchvision.models.detection import ssdlite320_mobilenet_v3_large

        net = ssdlite320_mobilenet_v3_large(weights=None, weights_backbone=None, num_classes=3)
        for block in net.backbone.features[0]:
            if hasattr(block, "_is_cn"):
                block._is_cn = False
        with self.assertRaises(train.Refusal) as refused:
            train.Stride8(net.backbone)
        self.assertEqual(str(refused.exception), "this torchvision's MobileNetV3 is not laid out "
                                                 "as the Gym's detector expects")

    def test_a_400_by_300_region_has_seven_levels_of_eight_anchors(self):
        job = {"input": {"width": 400, "height": 300}, "bands": 1, "task": "detect",
               "pretrained": False}
        net = train.build(job, 2)
        self.assertEqual(net.anchor_generator.num_anchors_per_location(), [8] * 7)
        self.assertEqual(net.backbone.stages[0][-1][0].out_channels, 240)
        self.assertEqual(train.batchnorms(net.head)[0].momentum, 0.03)
        first = next(m for m in net.modules() if isinstance(m, torch.nn.Conv2d))
        self.assertEqual(first.in_channels, 1)


if __name__ == "__main__":
    unittest.main()
