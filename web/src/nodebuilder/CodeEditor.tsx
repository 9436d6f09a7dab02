// A plain text editor with line numbers beside it, each line the last build complained about
// marked; Tab inserts four blanks. Keys the page acts on (save, build) go to `onKey`.
import { forwardRef, memo, useImperativeHandle, useRef, type KeyboardEvent } from "react";
import type { LineMark } from "./build_answer.ts";

export interface CodeEditorHandle {
  // Selects a line (1-based) and scrolls it to a third of the editor's height.
  selectLine(line: number): void;
}

interface CodeEditorProps {
  label: string;
  text: string;
  marks?: ReadonlyMap<number, LineMark>;
  onChange(text: string): void;
  // Returns true when it took the key.
  onKey?(event: KeyboardEvent<HTMLTextAreaElement>): boolean;
}

const TAB = "    ";

const Gutter = memo(function Gutter({ lines, marks }: { lines: number; marks?: ReadonlyMap<number, LineMark> }) {
  const rows = [];
  for (let line = 1; line <= lines; line += 1) {
    const mark = marks?.get(line);
    rows.push(
      <div key={line} className={mark ? `code-line code-${mark}` : "code-line"} data-mark={mark}>
        {line}
      </div>,
    );
  }
  return <div className="code-gutter" aria-hidden="true">{rows}</div>;
});

function lineCount(text: string): number {
  let lines = 1;
  for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) lines += 1;
  return lines;
}

export const CodeEditor = forwardRef<CodeEditorHandle, CodeEditorProps>(function CodeEditor(
  { label, text, marks, onChange, onKey },
  handle,
) {
  const area = useRef<HTMLTextAreaElement>(null);
  const gutter = useRef<HTMLDivElement>(null);

  useImperativeHandle(handle, () => ({
    selectLine(line: number) {
      const editor = area.current;
      if (!editor) return;
      const lines = editor.value.split("\n");
      const index = Math.min(Math.max(line, 1), lines.length) - 1;
      const start = lines.slice(0, index).reduce((sum, l) => sum + l.length + 1, 0);
      editor.focus();
      editor.setSelectionRange(start, start + lines[index]!.length);
      const height = parseFloat(getComputedStyle(editor).lineHeight) || 18;
      editor.scrollTop = Math.max(0, index * height - editor.clientHeight / 3);
    },
  }));

  const keyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (onKey?.(event)) return;
    if (event.key !== "Tab" || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
    event.preventDefault();
    const editor = event.currentTarget;
    const { selectionStart, selectionEnd, value } = editor;
    onChange(value.slice(0, selectionStart) + TAB + value.slice(selectionEnd));
    requestAnimationFrame(() => editor.setSelectionRange(selectionStart + TAB.length, selectionStart + TAB.length));
  };

  return (
    <div className="code-editor">
      <div className="code-gutter-frame" ref={gutter}>
        <Gutter lines={lineCount(text)} marks={marks} />
      </div>
      <textarea
        ref={area}
        aria-label={label}
        spellCheck={false}
        wrap="off"
        value={text}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={keyDown}
        onScroll={(event) => {
          if (gutter.current) gutter.current.scrollTop = event.currentTarget.scrollTop;
        }}
      />
    </div>
  );
});
