"""The Gym's trainer: `velmor gym train` writes this file out and runs it. Do not edit it here."""

import argparse
import hashlib
import json
import math
import os
import random
import sys
import tempfile

try:
    import numpy as np
    import torch
    from PIL import Image

    MISSING = None
except ImportError as _missing:
    MISSING = _missing.name or str(_missing)

# Normalisation of the three colour bands (ImageNet); a grey network uses their averages.
MEAN = [0.485, 0.456, 0.406]
STD = [0.229, 0.224, 0.225]
GREY_MEAN = 0.449
GREY_STD = 0.226

TASKS = ("classify", "segment", "detect", "anomaly")
OUTPUTS = {
    "classify": ["scores"],
    "segment": ["scores"],
    "detect": ["boxes", "scores"],
    "anomaly": ["anomaly"],
}
IGNORE = 255
OPSET = 17

# Where pretrained weights come from, as the `log` event names it.
TORCH_SITE = "download.pytorch.org"
# The ImageNet files the networks start from, each pinned by its whole SHA-256: torchvision itself
# checks only the first eight digits of a file's digest, and a weights file is a pickle.
PRETRAINED = {
    "mobilenet_v3_small": (
        "https://download.pytorch.org/models/mobilenet_v3_small-047dcff4.pth",
        "047dcff4addef86ea5bc2eff13c9614dc11f47ab1160d0a71a25e7db994f4e1f",
    ),
    "mobilenet_v3_large": (
        "https://download.pytorch.org/models/mobilenet_v3_large-8738ca79.pth",
        "8738ca797c879b547d18bbd15da5736ff2557b2036a9af72225393ca61759a04",
    ),
}

# DINOv2 ViT-S/14: its hub code at one commit and its weights at one digest.
PATCH = 14
FEATURES = 384
DINOV2_REPO = "facebookresearch/dinov2"
DINOV2_COMMIT = "b48308a394a04ccb9c4dd3a1f0a4daa1ce0579b8"
DINOV2_CODE_SITE = "github.com"
DINOV2_WEIGHTS_SITE = "dl.fbaipublicfiles.com"
DINOV2_FILE = "dinov2_vits14_pretrain.pth"
DINOV2_URL = "https://dl.fbaipublicfiles.com/dinov2/dinov2_vits14/" + DINOV2_FILE
DINOV2_SHA256 = None
BANK_MOST = 20000
BANK_LEAST = 1000
CANDIDATES_MOST = 200000
PROJECTION = 128
PASS_BELOW = 0.6
SCALE_FLOOR = 0.000001
HALF_LEAST = 1024


class Refusal(Exception):
    """A refusal the trainer reports as an `error` event before it exits with status 1."""


# ---- events ----------------------------------------------------------------------------------


def finite(value):
    """The value with every float that is not finite turned into None."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, dict):
        return {k: finite(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [finite(v) for v in value]
    return value


def emit(**members):
    """One event: a JSON object on one line, keys in the order given, flushed."""
    sys.stdout.write(json.dumps(finite(members), ensure_ascii=True) + "\n")
    sys.stdout.flush()


# ---- inputs ----------------------------------------------------------------------------------


def read_json(path):
    with open(path, "r", encoding="utf-8") as f:
        return json.load(f)


def read_job(export_folder, run_folder):
    export = read_json(os.path.join(export_folder, "export.json"))
    job = read_json(os.path.join(run_folder, "job.json"))
    job["task"] = export["task"]
    job["classes"] = list(export["classes"])
    job["bands"] = int(export["bands"])
    job["input"] = {"width": int(export["input"]["width"]), "height": int(export["input"]["height"])}
    job["shrink"] = int(export.get("shrink", 1) or 1)
    return export, job


def augment_settings(job):
    augment = job.get("augment") or {}
    return bool(augment.get("light", True)), bool(augment.get("flip", False))


def split_items(items, held_out):
    kept = set(held_out or [])
    train = [item for item in items if item["capture"] not in kept]
    held = [item for item in items if item["capture"] in kept]
    return train, held


def read_picture(folder, name, bands):
    """A crop as a channels x height x width tensor of levels divided by 255."""
    with Image.open(os.path.join(folder, name)) as picture:
        levels = np.array(picture)
    if levels.ndim == 2:
        levels = levels[:, :, None]
    if levels.shape[2] != bands:
        raise Refusal("{} has {} band(s) and the project says {}: export again".format(
            name, levels.shape[2], bands))
    tensor = torch.from_numpy(np.ascontiguousarray(levels.transpose(2, 0, 1))).float()
    return tensor / 255.0


def read_mask(folder, name):
    with Image.open(os.path.join(folder, name)) as picture:
        levels = np.array(picture)
    if levels.ndim == 3:
        levels = levels[:, :, 0]
    return torch.from_numpy(levels.astype(np.int64))


def detect_target(item):
    rows = [[float(v) for v in b["box"]] for b in item.get("boxes") or []]
    labels = [int(b["class"]) + 1 for b in item.get("boxes") or []]
    boxes = torch.tensor(rows, dtype=torch.float32).reshape(-1, 4)
    return {"boxes": boxes, "labels": torch.tensor(labels, dtype=torch.int64)}


class Samples(torch.utils.data.Dataset if MISSING is None else object):
    """Items read in the script's own process, with the training augmentation when asked."""

    def __init__(self, folder, items, job, augment):
        self.folder = folder
        self.items = items
        self.job = job
        self.light, self.flip = augment_settings(job) if augment else (False, False)

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        item = self.items[index]
        task = self.job["task"]
        picture = read_picture(self.folder, item["crop"], self.job["bands"])
        if task == "segment":
            target = read_mask(self.folder, item["mask"])
        elif task == "detect":
            target = detect_target(item)
        else:
            target = int(item["class"]) if item.get("class") is not None else -1
        if self.light:
            gain = random.uniform(0.85, 1.15)
            bias = random.uniform(-12.0, 12.0) / 255.0
            picture = (picture * gain + bias).clamp(0.0, 1.0)
        if self.flip and random.random() < 0.5:
            picture = picture.flip(-1)
            if task == "segment":
                target = target.flip(-1)
            elif task == "detect":
                width = picture.shape[-1]
                boxes = target["boxes"].clone()
                boxes[:, 0] = width - target["boxes"][:, 2]
                boxes[:, 2] = width - target["boxes"][:, 0]
                target = {"boxes": boxes, "labels": target["labels"]}
        return picture, target


def detect_batch(samples):
    return [s[0] for s in samples], [s[1] for s in samples]


def loader(samples, batch, task, shuffle=False, drop_last=False):
    return torch.utils.data.DataLoader(
        samples, batch_size=batch, shuffle=shuffle, drop_last=drop_last, num_workers=0,
        collate_fn=detect_batch if task == "detect" else None)


# ---- pretrained files ------------------------------------------------------------------------


def hub_checkpoints():
    return os.path.join(torch.hub.get_dir(), "checkpoints")


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def announce_download(file_name, sites):
    if not os.path.isfile(os.path.join(hub_checkpoints(), file_name)):
        emit(event="log", line="Downloading the model training starts from, from {}. This happens "
             "once on this computer.".format(sites))


def pinned_file(url, sha256, refusal):
    """The path of the cached file at `url` once its whole digest is the pinned one.

    A cached file is hashed before anything loads it; a missing one is fetched to a temporary
    file beside the cache, hashed, and only a match is moved into the cache."""
    folder = hub_checkpoints()
    path = os.path.join(folder, os.path.basename(url))
    if os.path.isfile(path):
        if sha256 is None or file_sha256(path) != sha256:
            raise Refusal(refusal.format(path))
        return path
    if sha256 is None:
        # Nothing pinned for this file in this build: whatever is fetched would be refused.
        raise Refusal(refusal.format(path))
    os.makedirs(folder, exist_ok=True)
    handle, partial = tempfile.mkstemp(dir=folder, prefix=".partial-")
    os.close(handle)
    try:
        torch.hub.download_url_to_file(url, partial, hash_prefix=None, progress=False)
        if file_sha256(partial) != sha256:
            raise Refusal(refusal.format(path))
        os.replace(partial, path)
    finally:
        if os.path.exists(partial):
            os.remove(partial)
    return path


PRETRAINED_REFUSAL = "{} is not the pretrained file this Gym pins: delete it and train again"


def load_pinned_weights(name):
    url, sha256 = PRETRAINED[name]
    path = pinned_file(url, sha256, PRETRAINED_REFUSAL)
    return torch.load(path, map_location="cpu", weights_only=True)


class CheckedWeights:
    """Has torchvision take an ImageNet weights entry's state from the pinned, checked file."""

    def __init__(self, weights, name):
        self.weights = weights
        self.name = name
        self.saved = None

    def __enter__(self):
        state = load_pinned_weights(self.name)
        kind = type(self.weights)
        self.saved = kind.__dict__.get("get_state_dict")
        kind.get_state_dict = lambda self_, *args, **kwargs: state
        return self.weights

    def __exit__(self, *exc):
        kind = type(self.weights)
        if self.saved is None:
            del kind.get_state_dict
        else:
            kind.get_state_dict = self.saved
        return False


# ---- networks --------------------------------------------------------------------------------


def normaliser(bands):
    mean = MEAN if bands == 3 else [GREY_MEAN]
    std = STD if bands == 3 else [GREY_STD]
    return (torch.tensor(mean, dtype=torch.float32).reshape(1, bands, 1, 1),
            torch.tensor(std, dtype=torch.float32).reshape(1, bands, 1, 1))


def one_band(model):
    """The first convolution takes one band: its weights summed over the three, its bias kept."""
    first = None
    for module in model.modules():
        if isinstance(module, torch.nn.Conv2d):
            first = module
            break
    if first is None:
        raise Refusal("the network has no convolution to take the picture")
    for parent in model.modules():
        for name, child in parent.named_children():
            if child is first:
                grey = torch.nn.Conv2d(1, first.out_channels, first.kernel_size, first.stride,
                                       first.padding, first.dilation, first.groups,
                                       first.bias is not None)
                with torch.no_grad():
                    grey.weight.copy_(first.weight.sum(dim=1, keepdim=True))
                    if first.bias is not None:
                        grey.bias.copy_(first.bias)
                setattr(parent, name, grey)
                return model
    raise Refusal("could not replace the first convolution")


def build_classify(classes, pretrained):
    from torchvision.models import MobileNet_V3_Small_Weights, mobilenet_v3_small

    if pretrained:
        with CheckedWeights(MobileNet_V3_Small_Weights.IMAGENET1K_V1, "mobilenet_v3_small") as w:
            net = mobilenet_v3_small(weights=w)
    else:
        net = mobilenet_v3_small(weights=None)
    last = net.classifier[3]
    net.classifier[3] = torch.nn.Linear(last.in_features, classes)
    return net


def build_segment(classes, pretrained):
    from torchvision.models import MobileNet_V3_Large_Weights
    from torchvision.models.segmentation import lraspp_mobilenet_v3_large

    if pretrained:
        with CheckedWeights(MobileNet_V3_Large_Weights.IMAGENET1K_V1, "mobilenet_v3_large") as w:
            return lraspp_mobilenet_v3_large(weights=None, weights_backbone=w, num_classes=classes)
    return lraspp_mobilenet_v3_large(weights=None, weights_backbone=None, num_classes=classes)


def build(job, classes):
    """The task's network for `classes` classes, pretrained as the job says, grey when asked."""
    task, pretrained = job["task"], bool(job.get("pretrained", True))
    if pretrained:
        announce_download(os.path.basename(PRETRAINED[
            "mobilenet_v3_small" if task == "classify" else "mobilenet_v3_large"][0]), TORCH_SITE)
    try:
        if task == "classify":
            net = build_classify(classes, pretrained)
        elif task == "segment":
            net = build_segment(classes, pretrained)
        else:
            net = build_detect(job, classes, pretrained)
    except Refusal:
        raise
    except Exception as failure:
        raise Refusal("the pretrained weights could not be fetched ({}). Connect this machine once "
                      "so they are cached, or train with --from-scratch, which needs many more "
                      "pictures".format(failure))
    if job["bands"] == 1:
        one_band(net.backbone if task == "detect" else net)
    return net


class Deployed(torch.nn.Module if MISSING is None else object):
    """The classifier or segmenter the line runs: normalisation inside, softmax scores out."""

    def __init__(self, net, bands, segment):
        super().__init__()
        self.net = net
        self.segment = segment
        mean, std = normaliser(bands)
        self.register_buffer("mean", mean)
        self.register_buffer("std", std)

    def logits(self, x):
        out = self.net((x - self.mean) / self.std)
        return out["out"] if self.segment else out

    def forward(self, x):
        return torch.softmax(self.logits(x), dim=1)

    def through(self, x):
        self.logits(x)


# ---- detector --------------------------------------------------------------------------------

STRIDES = (8, 16, 32, 64, 128, 256, 512)
RATIOS = (2, 3, 6)


class Stride8(torch.nn.Module if MISSING is None else object):
    """SSDLite's feature extractor with one more level in front, at stride 8."""

    def __init__(self, extractor):
        super().__init__()
        first = list(extractor.features[0].children())
        marked = [i for i, block in enumerate(first) if getattr(block, "_is_cn", False)]
        layout = "this torchvision's MobileNetV3 is not laid out as the Gym's detector expects"
        if not marked:
            raise Refusal(layout)
        at = marked[-1]
        halving = first[at]
        try:
            depthwise = halving.block[1][0]
        except (AttributeError, IndexError, TypeError):
            raise Refusal(layout)
        if tuple(getattr(depthwise, "stride", ())) != (2, 2):
            raise Refusal(layout)
        self.stages = torch.nn.ModuleList([
            torch.nn.Sequential(*first[:at], halving.block[0]),
            torch.nn.Sequential(halving.block[1:], *first[at + 1:]),
            extractor.features[1],
        ])
        self.extra = extractor.extra

    def forward(self, x):
        outputs = []
        for block in list(self.stages) + list(self.extra):
            x = block(x)
            outputs.append(x)
        from collections import OrderedDict

        return OrderedDict((str(i), v) for i, v in enumerate(outputs))


def detector_scales(side):
    return [min(p / side, 1.0) for p in STRIDES + (1024,)]


def finer(net, classes, side):
    from functools import partial

    from torchvision.models.detection import _utils as det_utils
    from torchvision.models.detection.anchor_utils import DefaultBoxGenerator
    from torchvision.models.detection.ssdlite import SSDLiteHead

    net.backbone = Stride8(net.backbone)
    net.anchor_generator = DefaultBoxGenerator([list(RATIOS) for _ in STRIDES],
                                               scales=detector_scales(side))
    channels = det_utils.retrieve_out_channels(net.backbone, (320, 320))
    if len(channels) != len(STRIDES):
        raise Refusal("the detector has {} feature maps and {} anchor levels".format(
            len(channels), len(STRIDES)))
    norm = partial(torch.nn.BatchNorm2d, eps=0.001, momentum=0.03)
    net.head = SSDLiteHead(channels, net.anchor_generator.num_anchors_per_location(),
                           classes + 1, norm)
    return net


def build_detect(job, classes, pretrained):
    from torchvision.models import MobileNet_V3_Large_Weights
    from torchvision.models.detection import ssdlite320_mobilenet_v3_large
    from torchvision.models.detection.transform import GeneralizedRCNNTransform

    width, height = job["input"]["width"], job["input"]["height"]
    side = min(width, height)
    if pretrained:
        with CheckedWeights(MobileNet_V3_Large_Weights.IMAGENET1K_V1, "mobilenet_v3_large") as w:
            net = ssdlite320_mobilenet_v3_large(weights=None, weights_backbone=w,
                                                num_classes=classes + 1)
    else:
        net = ssdlite320_mobilenet_v3_large(weights=None, weights_backbone=None,
                                            num_classes=classes + 1)
    bands = job["bands"]
    mean = MEAN if bands == 3 else [GREY_MEAN]
    std = STD if bands == 3 else [GREY_STD]
    net.transform = GeneralizedRCNNTransform(side, max(width, height), mean, std,
                                             size_divisible=1, fixed_size=(width, height))
    return finer(net, classes, side)


class DeployedDetector(torch.nn.Module if MISSING is None else object):
    """Box layout 1: corners decoded against anchors fixed for the input size, then class
    scores without the background column."""

    def __init__(self, net, bands, height, width):
        super().__init__()
        from torchvision.models.detection.image_list import ImageList

        self.net = net
        mean, std = normaliser(bands)
        self.register_buffer("mean", mean)
        self.register_buffer("std", std)
        was_training = net.training
        net.eval()
        with torch.no_grad():
            zero = torch.zeros(1, bands, height, width)
            maps = list(net.backbone(zero).values())
            anchors = net.anchor_generator(ImageList(zero, [(height, width)]), maps)[0]
        net.train(was_training)
        self.register_buffer("anchors", anchors.detach().clone())

    def head(self, x):
        maps = list(self.net.backbone((x - self.mean) / self.std).values())
        out = self.net.head(maps)
        return out["bbox_regression"], out["cls_logits"]

    def forward(self, x):
        regressions, logits = self.head(x)
        count = regressions.shape[0]
        boxes = self.net.box_coder.decode_single(regressions.reshape(-1, 4),
                                                 self.anchors.repeat(count, 1))
        boxes = boxes.reshape(count, -1, 4)
        scores = torch.softmax(logits, dim=-1)[:, :, 1:]
        return boxes, scores

    def through(self, x):
        self.head(x)


def found(boxes, scores):
    """The node's decoding of one picture: best class per anchor at 0.5 or more, suppressed per
    class at an overlap of 0.5, strongest first."""
    from torchvision.ops import batched_nms

    best, labels = scores.max(dim=-1)
    keep = best >= 0.5
    boxes, best, labels = boxes[keep], best[keep], labels[keep]
    order = batched_nms(boxes, best, labels, 0.5)
    return boxes[order], labels[order]


def matched(found_boxes, found_labels, drawn_boxes, drawn_labels):
    """Pairs of found and drawn boxes of one class overlapping by 0.5 or more: (right, wrong,
    missed)."""
    from torchvision.ops import box_iou

    right = 0
    if len(found_boxes) and len(drawn_boxes):
        overlaps = box_iou(found_boxes, drawn_boxes)
        used = [False] * len(drawn_boxes)
        for i in range(len(found_boxes)):
            best, pick = -1.0, None
            for j in range(len(drawn_boxes)):
                if used[j] or int(drawn_labels[j]) != int(found_labels[i]):
                    continue
                overlap = float(overlaps[i, j])
                if overlap >= 0.5 and overlap > best:
                    best, pick = overlap, j
            if pick is not None:
                used[pick] = True
                right += 1
    return right, len(found_boxes) - right, len(drawn_boxes) - right


def ratio(numerator, denominator):
    return numerator / denominator if denominator else None


def score_detector(model, batches, device):
    model.eval()
    right = wrong = missed = right_pictures = pictures = 0
    with torch.no_grad():
        for images, targets in batches:
            boxes, scores = model(torch.stack(images).to(device))
            for k, target in enumerate(targets):
                found_boxes, found_labels = found(boxes[k].cpu(), scores[k].cpu())
                drawn = target["boxes"]
                r, w, m = matched(found_boxes, found_labels, drawn, target["labels"] - 1)
                right, wrong, missed = right + r, wrong + w, missed + m
                right_pictures += 1 if len(found_boxes) == len(drawn) else 0
                pictures += 1
    return {"accuracy": ratio(right_pictures, pictures), "precision": ratio(right, right + wrong),
            "recall": ratio(right, right + missed)}


# ---- training --------------------------------------------------------------------------------


def class_weights(masks, classes):
    counts = [0] * classes
    for mask in masks:
        values = mask[mask < classes].flatten()
        for k, n in enumerate(torch.bincount(values, minlength=classes).tolist()[:classes]):
            counts[k] += n
    total = sum(counts)
    if total == 0:
        return [1.0] * classes
    shares = [n / total for n in counts]
    median = float(np.median([s for s in shares if s > 0]))
    return [min(max(math.sqrt(median / s), 0.1), 20.0) if s > 0 else 1.0 for s in shares]


def batchnorms(model):
    return [m for m in model.modules() if isinstance(m, torch.nn.modules.batchnorm._BatchNorm)]


def recalibrate(model, samples, job, device):
    """Running statistics worked out afresh over the training pictures, as a cumulative average."""
    norms = batchnorms(model)
    if not norms:
        return
    for norm in norms:
        norm.reset_running_stats()
        norm.momentum = None
    model.train()
    with torch.no_grad():
        for images, _ in loader(samples, max(int(job["batch"]), 2), job["task"]):
            if job["task"] == "detect":
                images = torch.stack(images)
            if images.shape[0] < 2:
                continue
            model.through(images.to(device))
    model.eval()


def score(model, batches, job, device):
    if job["task"] == "detect":
        return score_detector(model, batches, device)
    model.eval()
    classes = len(job["classes"])
    correct = counted = 0
    intersection = [0] * classes
    union = [0] * classes
    with torch.no_grad():
        for images, targets in batches:
            predicted = model.logits(images.to(device)).argmax(dim=1).cpu()
            if job["task"] == "classify":
                correct += int((predicted == targets).sum())
                counted += int(targets.numel())
                continue
            labelled = targets != IGNORE
            correct += int(((predicted == targets) & labelled).sum())
            counted += int(labelled.sum())
            for k in range(classes):
                said, truth = (predicted == k) & labelled, (targets == k) & labelled
                intersection[k] += int((said & truth).sum())
                union[k] += int((said | truth).sum())
    answer = {"accuracy": ratio(correct, counted)}
    if job["task"] == "segment":
        shares = [i / u for i, u in zip(intersection, union) if u > 0]
        answer["mean_iou"] = sum(shares) / len(shares) if shares else None
    return answer


def batch_loss(model, images, targets, task, criterion, device):
    if task == "detect":
        images = [i.to(device) for i in images]
        targets = [{k: v.to(device) for k, v in t.items()} for t in targets]
        losses = model.net(images, targets)
        return sum(losses.values()), len(images)
    out = model.logits(images.to(device))
    targets = targets.to(device)
    if task == "segment" and not bool((targets != IGNORE).any()):
        # Not one labelled pixel: nothing to learn, where the mean loss would be 0 / 0.
        return None, images.shape[0]
    return criterion(out, targets), images.shape[0]


def train(model, job, folder, train_items, held_items, device):
    task, epochs = job["task"], int(job["epochs"])
    batch = min(int(job["batch"]), len(train_items))
    augmented = Samples(folder, train_items, job, augment=True)
    plain = Samples(folder, train_items, job, augment=False)
    training = loader(augmented, batch, task, shuffle=True, drop_last=len(train_items) > batch)
    train_scoring = loader(plain, batch, task)
    held_scoring = loader(Samples(folder, held_items, job, False), batch, task) if held_items else None
    criterion = None
    if task == "segment":
        weights = class_weights([plain[i][1] for i in range(len(plain))], len(job["classes"]))
        emit(event="weights", weights=[round(w, 2) for w in weights])
        criterion = torch.nn.CrossEntropyLoss(weight=torch.tensor(weights, dtype=torch.float32,
                                                                  device=device),
                                              ignore_index=IGNORE)
    elif task == "classify":
        criterion = torch.nn.CrossEntropyLoss()
    optimiser = torch.optim.AdamW(model.parameters(), lr=float(job["lr"]), weight_decay=0.0001)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, T_max=epochs)
    for epoch in range(1, epochs + 1):
        model.train()
        for norm in batchnorms(model):
            norm.momentum = 0.1
        total, pictures = 0.0, 0
        for images, targets in training:
            optimiser.zero_grad()
            loss, count = batch_loss(model, images, targets, task, criterion, device)
            if loss is None:
                pictures += count
                continue
            value = float(loss.item())
            if not math.isfinite(value):
                raise Refusal("the loss became {} at epoch {}: lower the learning rate".format(
                    value, epoch))
            loss.backward()
            optimiser.step()
            total += value * count
            pictures += count
        schedule.step()
        recalibrate(model, plain, job, device)
        event = {"event": "epoch", "epoch": epoch, "epochs": epochs,
                 "loss": total / (pictures or 1), "train": score(model, train_scoring, job, device)}
        if held_scoring is not None:
            event["held_out"] = score(model, held_scoring, job, device)
        emit(**event)


# ---- anomaly ---------------------------------------------------------------------------------


def nearest_cells(side):
    """The side divided by the cell, rounded to the nearest (halves to even), at least 1, times
    the cell."""
    return max(round(side / PATCH), 1) * PATCH


class PatchTokens(torch.nn.Module if MISSING is None else object):
    """DINOv2's normalised patch tokens, one row of 384 per cell."""

    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, x):
        return self.net.forward_features(x)["x_norm_patchtokens"]


def encoder(height, width, device):
    """Frozen DINOv2 ViT-S/14 whose position embedding is fixed for the input size."""
    announce_download(DINOV2_FILE, DINOV2_CODE_SITE + " and " + DINOV2_WEIGHTS_SITE)
    refusal = "{} is not the DINOv2 this Gym pins: delete it and fit again to fetch it afresh"
    cached = os.path.join(hub_checkpoints(), DINOV2_FILE)
    if os.path.isfile(cached) and (DINOV2_SHA256 is None or file_sha256(cached) != DINOV2_SHA256):
        raise Refusal(refusal.format(cached))
    try:
        net = torch.hub.load(DINOV2_REPO + ":" + DINOV2_COMMIT, "dinov2_vits14", pretrained=False,
                             trust_repo=True, skip_validation=True, verbose=False)
        path = pinned_file(DINOV2_URL, DINOV2_SHA256, refusal)
        net.load_state_dict(torch.load(path, map_location="cpu", weights_only=True))
    except Refusal:
        raise
    except Exception as failure:
        raise Refusal("DINOv2 could not be fetched ({}). Connect this machine once so it is "
                      "cached".format(failure))
    net = net.to(device).eval()
    tokens = PatchTokens(net)
    probe = torch.rand(1, 3, height, width, generator=torch.Generator().manual_seed(0)).to(device)
    with torch.no_grad():
        expected = tokens(probe)
        zero = torch.zeros(1, 3, height, width, device=device)
        patches = net.patch_embed(zero)
        patches = torch.cat((net.cls_token.expand(1, -1, -1), patches), dim=1)
        fixed = net.interpolate_pos_encoding(patches, height, width).detach().clone()
    net.register_buffer("fixed_pos_embed", fixed)
    net.interpolate_pos_encoding = lambda x, w, h: net.fixed_pos_embed
    with torch.no_grad():
        again = tokens(probe)
    if float((again - expected).abs().max()) > 0.0001:
        raise Refusal("DINOv2 with its position embedding fixed for {}x{} does not answer as "
                      "DINOv2 does: this Gym's pinned version no longer matches the code it was "
                      "written against".format(width, height))
    for parameter in tokens.parameters():
        parameter.requires_grad_(False)
    return tokens


class Anomaly(torch.nn.Module if MISSING is None else object):
    """Each cell scored by its distance to the nearest kept good patch, over twice the scale."""

    def __init__(self, net, bank, bands, height, width, scale=1.0):
        super().__init__()
        self.net = net
        mean, std = normaliser(bands)
        self.register_buffer("mean", mean)
        self.register_buffer("std", std)
        bank = bank.detach().float()
        self.register_buffer("bank", bank)
        self.register_buffer("bank_norms", (bank * bank).sum(dim=1).reshape(1, -1))
        self.scale = float(scale)
        self.grey = bands == 1
        self.rows, self.cols = height // PATCH, width // PATCH

    def patches(self, x):
        x = (x - self.mean) / self.std
        if self.grey:
            x = x.repeat(1, 3, 1, 1)
        return self.net(x)

    def distance(self, x):
        t = self.patches(x)
        d2 = (t * t).sum(dim=-1, keepdim=True) - 2.0 * (t @ self.bank.t()) + self.bank_norms
        d = torch.sqrt(torch.clamp(d2.amin(dim=-1), min=0.0))
        return d.reshape(-1, 1, self.rows, self.cols)

    def forward(self, x):
        return torch.clamp(self.distance(x) / (2.0 * self.scale), max=1.0)


def coreset(rows, n):
    """Greedy k-centre picks on a seeded random projection, in picking order."""
    if n >= rows.shape[0]:
        return rows
    projection = torch.randn(rows.shape[1], PROJECTION,
                             generator=torch.Generator().manual_seed(0)) / math.sqrt(PROJECTION)
    projected = rows.float().cpu() @ projection
    picks = [0]
    nearest = torch.linalg.norm(projected - projected[0], dim=1)
    while len(picks) < n:
        pick = int(torch.argmax(nearest))
        picks.append(pick)
        nearest = torch.minimum(nearest, torch.linalg.norm(projected - projected[pick], dim=1))
    return rows[picks]


def features(model, samples, device):
    rows = []
    with torch.no_grad():
        for start in range(0, len(samples), 16):
            pictures = torch.stack([samples[i][0] for i in range(start, min(start + 16,
                                                                             len(samples)))])
            rows.append(model.patches(pictures.to(device)).reshape(-1, FEATURES).cpu())
    return torch.cat(rows) if rows else torch.zeros(0, FEATURES)


def make_bank(model, samples, share, device):
    rows = features(model, samples, device)
    n = rows.shape[0]
    if n > CANDIDATES_MOST:
        order = torch.randperm(n, generator=torch.Generator().manual_seed(0))
        rows = rows[order[:CANDIDATES_MOST]]
    keep = min(BANK_MOST, max(BANK_LEAST, int(n * share)))
    return coreset(rows, keep), n


def worst(model, samples, device):
    """The largest cell distance of each item's crop."""
    answers = []
    with torch.no_grad():
        for i in range(len(samples)):
            d = model.distance(samples[i][0].unsqueeze(0).to(device))
            answers.append(float(d.max()))
    return answers


def pass_share(scores, items, classes, name):
    """Of the items of class `name`: the share that pass for good, that do not for defect."""
    picked = [s for s, item in zip(scores, items)
              if item.get("class") is not None and 0 <= int(item["class"]) < len(classes)
              and classes[int(item["class"])] == name]
    if not picked:
        return None
    passing = sum(1 for s in picked if s < PASS_BELOW)
    return (passing if name == "good" else len(picked) - passing) / len(picked)


def half_weights(model):
    """Float initializers of 1,024 elements or more stored as half floats and cast back."""
    import onnx
    from onnx import numpy_helper

    graph = model.graph
    casts = []
    for init in graph.initializer:
        if init.data_type == onnx.TensorProto.FLOAT and int(np.prod(init.dims)) >= HALF_LEAST:
            name = init.name
            half = numpy_helper.from_array(numpy_helper.to_array(init).astype(np.float16),
                                           name + "__f16")
            init.CopyFrom(half)
            casts.append(onnx.helper.make_node("Cast", [name + "__f16"], [name],
                                               name=name + "__to_f32", to=onnx.TensorProto.FLOAT))
    nodes = list(graph.node)
    del graph.node[:]
    graph.node.extend(casts + nodes)
    return model


def fit_anomaly(job, folder, train_items, held_items, device, run_folder):
    width, height = job["input"]["width"], job["input"]["height"]
    if height % PATCH or width % PATCH:
        raise Refusal("the network's input is {}x{}, and an anomaly model looks in {} px cells: "
                      "make the region (over shrink) a multiple of {} on each side, like {}x{}"
                      .format(width, height, PATCH, PATCH, nearest_cells(width),
                              nearest_cells(height)))
    classes = job["classes"]
    good = [item for item in train_items if item.get("class") is not None
            and 0 <= int(item["class"]) < len(classes) and classes[int(item["class"])] == "good"]
    if len(good) < 5:
        raise Refusal("there are {} good captures to fit on, and fitting needs at least 5: one in "
                      "five is set aside to say how unlike a good part a good part can be"
                      .format(len(good)))
    net = encoder(height, width, device)
    share = float(job["coreset"]) if job.get("coreset") is not None else 0.1
    bands = job["bands"]
    aside = [item for i, item in enumerate(good) if i % 5 == 0]
    rest = [item for i, item in enumerate(good) if i % 5 != 0]
    probe = Anomaly(net, torch.zeros(1, FEATURES), bands, height, width).to(device).eval()
    bank, _ = make_bank(probe, Samples(folder, rest, job, False), share, device)
    probe = Anomaly(net, bank, bands, height, width).to(device).eval()
    scale = max(worst(probe, Samples(folder, aside, job, False), device))
    bank, n = make_bank(probe, Samples(folder, good, job, False), share, device)
    emit(event="fitted", good=len(good), patches=n, kept=int(bank.shape[0]), scale=round(scale, 4))
    model = Anomaly(net, bank, bands, height, width, max(scale, SCALE_FLOOR)).to(device).eval()

    def shares(items):
        scores = [min(d / (2.0 * model.scale), 1.0)
                  for d in worst(model, Samples(folder, items, job, False), device)]
        return scores

    train_scores = shares(train_items)
    held = None
    if held_items:
        held_scores = shares(held_items)
        held = {"accuracy": pass_share(held_scores, held_items, classes, "good"),
                "caught": pass_share(held_scores, held_items, classes, "defect")}
    emit(event="epoch", fit=True, epoch=1, epochs=1, loss=0.0,
         train={"accuracy": pass_share(train_scores, train_items, classes, "good")},
         held_out=held)
    export_onnx(model, job, run_folder)
    emit(event="exported", file="model.onnx")


# ---- export ----------------------------------------------------------------------------------


def metadata(job):
    entries = [("velmor.task", job["task"]),
               ("velmor.classes", json.dumps(job["classes"], ensure_ascii=True)),
               ("velmor.bands", str(job["bands"]))]
    if job["task"] == "detect":
        entries.append(("velmor.boxes", "1"))
    if job["task"] == "anomaly":
        entries.append(("velmor.cell", str(PATCH)))
    if job["shrink"] > 1:
        entries.append(("velmor.shrink", str(job["shrink"])))
    return entries


def torch_export(model, zero, path, outputs):
    arguments = dict(input_names=["image"], output_names=outputs, opset_version=OPSET)
    try:
        torch.onnx.export(model, zero, path, dynamo=False, **arguments)
    except TypeError as refused:
        if "dynamo" not in str(refused):
            raise
        torch.onnx.export(model, zero, path, **arguments)


def export_onnx(model, job, run_folder):
    """model.onnx in the run folder, written under a temporary name and renamed last, so a
    failed export leaves no model."""
    import onnx

    model = model.cpu().eval()
    zero = torch.zeros(1, job["bands"], job["input"]["height"], job["input"]["width"])
    final = os.path.join(run_folder, "model.onnx")
    handle, partial = tempfile.mkstemp(dir=run_folder, prefix=".model-", suffix=".onnx")
    os.close(handle)
    try:
        with torch.no_grad():
            torch_export(model, zero, partial, OUTPUTS[job["task"]])
        written = onnx.load(partial)
        written.model_version = int(job.get("model_version", 0))
        for key, value in metadata(job):
            entry = written.metadata_props.add()
            entry.key, entry.value = key, value
        if job["task"] == "anomaly":
            half_weights(written)
        onnx.save(written, partial)
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(partial, 0o666 & ~mask)
        os.replace(partial, final)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


# ---- start-up --------------------------------------------------------------------------------


def arguments(argv):
    parser = argparse.ArgumentParser(description="Trains a Gym project's network.")
    parser.add_argument("--export", required=True, help="the project's export folder")
    parser.add_argument("--run", required=True, help="the run folder")
    return parser.parse_args(argv)


def run(args):
    if MISSING is not None:
        raise Refusal("the training environment is missing {}: `velmor gym toolchain --install` "
                      "builds it".format(MISSING))
    export, job = read_job(args.export, args.run)
    task = job["task"]
    if task not in TASKS:
        raise Refusal("training a {} model is not built".format(task))
    random.seed(job["seed"])
    torch.manual_seed(job["seed"])
    train_items, held_items = split_items(export.get("items") or [], job.get("held_out"))
    if len(train_items) < 2:
        raise Refusal("there are {} captures to train on, and training needs at least 2".format(
            len(train_items)))
    device = "cuda" if torch.cuda.is_available() else "cpu"
    emit(event="start", device=device, train=len(train_items), held_out=len(held_items),
         torch=torch.__version__)
    if task == "anomaly":
        fit_anomaly(job, args.export, train_items, held_items, device, args.run)
        return
    classes = len(job["classes"])
    net = build(job, classes)
    height, width = job["input"]["height"], job["input"]["width"]
    if task == "detect":
        model = DeployedDetector(net, job["bands"], height, width)
        emit(event="anchors", smallest_px=min(8, min(width, height)),
             largest_px=min(512, min(width, height)), count=int(model.anchors.shape[0]))
    else:
        model = Deployed(net, job["bands"], segment=task == "segment")
    model = model.to(device)
    train(model, job, args.export, train_items, held_items, device)
    export_onnx(model, job, args.run)
    emit(event="exported", file="model.onnx")


def main(argv=None):
    args = arguments(sys.argv[1:] if argv is None else argv)
    try:
        run(args)
    except Refusal as refusal:
        emit(event="error", message=str(refusal))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
