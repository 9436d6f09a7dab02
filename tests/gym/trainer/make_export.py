"""Writes a small export folder and run folder the trainer's tests train on.

    make_export.py EXPORT RUN JOB_JSON --task T --count N --width W --height H [--bands B]
        [--shrink S] [--colour-crop] [--blank-masks] [--task-word WORD]

The crops are seeded noise with a bright square whose place says the class, so two epochs
have something to learn; job.json is JOB_JSON as given.
"""
import argparse
import json
import os

import numpy as np
from PIL import Image


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("export")
    parser.add_argument("run")
    parser.add_argument("job")
    parser.add_argument("--task", required=True)
    parser.add_argument("--count", type=int, default=10)
    parser.add_argument("--width", type=int, default=32)
    parser.add_argument("--height", type=int, default=32)
    parser.add_argument("--bands", type=int, default=3)
    parser.add_argument("--shrink", type=int, default=1)
    parser.add_argument("--colour-crop", action="store_true")
    parser.add_argument("--blank-masks", action="store_true")
    parser.add_argument("--task-word", help="the task export.json names, when not --task")
    a = parser.parse_args()
    os.makedirs(a.export, exist_ok=True)
    os.makedirs(a.run, exist_ok=True)
    rng = np.random.default_rng(7)
    classes = {"classify": ["ok", "bad"], "segment": ["background", "scratch"],
               "detect": ["pin", "dent"], "anomaly": ["good", "defect"]}[a.task]
    items = []
    for i in range(a.count):
        capture = "%06d" % (i + 1)
        k = i % 2
        levels = rng.integers(0, 60, size=(a.height, a.width, 3), dtype=np.uint8)
        side = max(4, min(a.width, a.height) // 3)
        x0 = 2 if k == 0 else a.width - side - 2
        y0 = 3
        levels[y0:y0 + side, x0:x0 + side, :] = 220
        item = {"capture": capture, "crop": capture + ".png"}
        bands = 3 if (a.colour_crop and i == 0) else a.bands
        picture = levels if bands == 3 else levels[:, :, 0]
        Image.fromarray(np.ascontiguousarray(picture)).save(os.path.join(a.export, item["crop"]))
        if a.task in ("classify", "anomaly"):
            item["class"] = k
        elif a.task == "segment":
            mask = np.zeros((a.height, a.width), dtype=np.uint8)
            mask[y0:y0 + side, x0:x0 + side] = 1
            mask[-2:, :] = 255
            if a.blank_masks:
                mask[:, :] = 255
            item["mask"] = capture + ".mask.png"
            Image.fromarray(mask).save(os.path.join(a.export, item["mask"]))
        else:
            item["boxes"] = [] if i % 4 == 3 else [
                {"box": [float(x0), float(y0), float(x0 + side), float(y0 + side)], "class": k}]
        items.append(item)
    export = {"bands": a.bands, "classes": classes, "export_version": 1,
              "ignore": 255 if a.task == "segment" else None,
              "input": {"height": a.height, "width": a.width}, "items": items,
              "shrink": a.shrink, "task": a.task_word or a.task}
    with open(os.path.join(a.export, "export.json"), "w") as f:
        json.dump(export, f, indent=2)
    with open(os.path.join(a.run, "job.json"), "w") as f:
        f.write(a.job)


if __name__ == "__main__":
    main()
