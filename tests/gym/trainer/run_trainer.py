"""Runs the trainer script in this process and keeps what PyTorch answers for the model it exports.

    run_trainer.py SCRIPT ANSWERS [--stub-encoder] -- TRAINER ARGUMENTS...

Before the export, every crop of the export folder goes through the model about to be written;
ANSWERS gets {"runs": [{"input": [floats], "outputs": [[floats], ...]}, ...]} in item order.
An anomaly model's answers are PyTorch's with its large weights rounded to half floats, as the
file stores them. With --stub-encoder the anomaly model's DINOv2 is replaced by a stride-14 convolution to 384
channels and a LayerNorm, seeded, so a fit needs no download. Exits with the trainer's status.
"""
import importlib.util
import json
import sys

import torch


def load(path):
    spec = importlib.util.spec_from_file_location("velmor_train", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class StubEncoder(torch.nn.Module):
    def __init__(self):
        super().__init__()
        generator = torch.Generator().manual_seed(3)
        self.patch = torch.nn.Conv2d(3, 384, 14, stride=14)
        with torch.no_grad():
            self.patch.weight.copy_(torch.randn(self.patch.weight.shape, generator=generator) * 0.05)
            self.patch.bias.zero_()
        self.norm = torch.nn.LayerNorm(384)

    def forward(self, x):
        return self.norm(self.patch(x).flatten(2).transpose(1, 2))


def stub_encoder(height, width, device):
    net = StubEncoder().to(device).eval()
    for p in net.parameters():
        p.requires_grad_(False)
    return net


def main():
    split = sys.argv.index("--")
    own, trainer = sys.argv[1:split], sys.argv[split + 1:]
    train = load(own[0])
    answers_path = own[1]
    if "--stub-encoder" in own:
        train.encoder = stub_encoder
    export_folder = trainer[trainer.index("--export") + 1]
    original = train.export_onnx

    def export_and_answer(model, job, run_folder):
        model = model.cpu().eval()
        if job["task"] == "anomaly":
            # What the file will hold: the large weights rounded to half floats.
            with torch.no_grad():
                for t in list(model.parameters()) + list(model.buffers()):
                    if t.dtype == torch.float32 and t.numel() >= train.HALF_LEAST:
                        t.copy_(t.half().float())
        export = train.read_json(export_folder + "/export.json")
        samples = train.Samples(export_folder, export["items"], job, augment=False)
        runs = []
        with torch.no_grad():
            for i in range(len(samples)):
                picture = samples[i][0].unsqueeze(0)
                out = model(picture)
                out = out if isinstance(out, tuple) else (out,)
                runs.append({"input": picture.flatten().tolist(),
                             "outputs": [o.flatten().tolist() for o in out]})
        with open(answers_path, "w") as f:
            json.dump({"runs": runs}, f)
        original(model, job, run_folder)

    train.export_onnx = export_and_answer
    sys.exit(train.main(trainer))


if __name__ == "__main__":
    main()
