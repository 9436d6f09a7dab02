"""A stand-in trainer for the stream benchmark: prints COUNT epoch events, one a line, each
flushed as the real trainer flushes its events, then exits with status 0.

    printing_trainer.py COUNT [the trainer's own arguments, which it ignores]
"""
import json
import sys


def main():
    count = int(sys.argv[1])
    for i in range(1, count + 1):
        event = {"event": "epoch", "epoch": i, "epochs": count, "loss": 1.0 / i,
                 "train": {"accuracy": (i % 100) / 100.0},
                 "held_out": {"accuracy": (i % 50) / 50.0}}
        print(json.dumps(event), flush=True)


if __name__ == "__main__":
    main()
