"""The floor the trainer is measured against: the same network trained on the same crops with the
same optimiser for the same epochs, and nothing else (no events, no scores, no recalibration, no
export).

    bare_torch_loop.py EXPORT EPOCHS BATCH
"""
import json
import os
import sys

import numpy as np
import torch
from PIL import Image
from torchvision.models import mobilenet_v3_small


def main():
    folder, epochs, batch = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(os.path.join(folder, "export.json")) as f:
        export = json.load(f)
    torch.manual_seed(1)
    pictures = torch.stack([
        torch.from_numpy(np.array(Image.open(os.path.join(folder, i["crop"]))).transpose(2, 0, 1)
                         .copy()).float() / 255.0 for i in export["items"]])
    labels = torch.tensor([i["class"] for i in export["items"]])
    net = mobilenet_v3_small(weights=None)
    net.classifier[3] = torch.nn.Linear(net.classifier[3].in_features, len(export["classes"]))
    mean = torch.tensor([0.485, 0.456, 0.406]).reshape(1, 3, 1, 1)
    std = torch.tensor([0.229, 0.224, 0.225]).reshape(1, 3, 1, 1)
    optimiser = torch.optim.AdamW(net.parameters(), lr=0.001, weight_decay=0.0001)
    net.train()
    for _ in range(epochs):
        order = torch.randperm(len(pictures))
        for start in range(0, len(pictures) - batch + 1, batch):
            pick = order[start:start + batch]
            optimiser.zero_grad()
            loss = torch.nn.functional.cross_entropy(net((pictures[pick] - mean) / std),
                                                     labels[pick])
            loss.backward()
            optimiser.step()


if __name__ == "__main__":
    main()
