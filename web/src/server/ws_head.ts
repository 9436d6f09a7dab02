// The head of an HTTP answer carried in WebSocket messages: bytes are collected until the first
// CR LF CR LF; the status is the second word of the first line (500 when it is not a number) and
// whatever follows is the start of the answer's body.

export interface AnswerHead {
  status: number;
  statusText: string;
  rest: Uint8Array;
}

const END_OF_HEAD = [13, 10, 13, 10];

export class AnswerHeadReader {
  private collected = new Uint8Array(0);

  // Adds `bytes`; gives the head once its end has arrived, else undefined.
  push(bytes: Uint8Array): AnswerHead | undefined {
    const joined = new Uint8Array(this.collected.length + bytes.length);
    joined.set(this.collected);
    joined.set(bytes, this.collected.length);
    this.collected = joined;
    const end = indexOfEnd(joined);
    if (end === -1) return undefined;
    const head = new TextDecoder().decode(joined.subarray(0, end));
    return { status: statusOfHead(head), statusText: reasonOfHead(head), rest: joined.slice(end + END_OF_HEAD.length) };
  }
}

export function statusOfHead(head: string): number {
  const firstLine = head.split("\r\n", 1)[0] ?? "";
  const word = firstLine.split(" ")[1] ?? "";
  return /^[0-9]+$/.test(word) ? Number(word) : 500;
}

function indexOfEnd(bytes: Uint8Array): number {
  outer: for (let at = 0; at + END_OF_HEAD.length <= bytes.length; ++at) {
    for (let k = 0; k < END_OF_HEAD.length; ++k) {
      if (bytes[at + k] !== END_OF_HEAD[k]) continue outer;
    }
    return at;
  }
  return -1;
}

// The status line's reason, the status text of a failure whose body names none.
export function reasonOfHead(head: string): string {
  const firstLine = head.split("\r\n", 1)[0] ?? "";
  return firstLine.split(" ").slice(2).join(" ");
}
