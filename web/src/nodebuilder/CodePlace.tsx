// Code: the node's src/lib.rs with the last build's lines marked, built here.
import { useEffect, useMemo, useRef, useState } from "react";
import { failedVerbMessage } from "../server/messages.ts";
import { BuildPanel } from "./BuildPanel.tsx";
import { CodeEditor, type CodeEditorHandle } from "./CodeEditor.tsx";
import { FileBar, SaveRefused } from "./FileBar.tsx";
import { lineMarks, type BuildAnswer } from "./build_answer.ts";
import { useDraftFile } from "./draft_file.ts";
import { pageKey } from "./file_keys.ts";
import { messageOf, type NodePlaceProps } from "./node_context.ts";
import { ProgressView } from "../shell/ProgressView.tsx";
import { LibrariesPanel } from "./LibrariesPanel.tsx";
import { ToolchainPanel } from "./ToolchainPanel.tsx";
import { Button } from "../ui/index.ts";

export const CODE_FILE = "src/lib.rs";

export function CodePlace(props: NodePlaceProps) {
  const { server, node, build } = props;
  const file = useDraftFile(server, node.folder, CODE_FILE, props.onDraftWritten);
  const editor = useRef<CodeEditorHandle>(null);
  const marks = useMemo(() => lineMarks(build, CODE_FILE), [build]);
  // The file comes first: the list of a build's diagnostics (hundreds, for a big file) is drawn
  // once the file is shown with its lines marked, so it never holds the editor up.
  const [listed, setListed] = useState<BuildAnswer>();
  const shown = file.text !== undefined;
  useEffect(() => {
    if (!shown) return;
    const frame = requestAnimationFrame(() => setListed(build));
    return () => cancelAnimationFrame(frame);
  }, [build, shown]);
  const runBuild = () => void props.runBuild(true);
  const [opened, setOpened] = useState("");
  const openInEditor = async () => {
    const argv = ["node", "open", node.folder];
    try {
      const answer = await server.runVerb(argv);
      setOpened(answer.exit === 0 ? "" : failedVerbMessage(argv, answer));
    } catch (error) {
      setOpened(messageOf(error));
    }
  };

  return (
    <div className="node-file">
      <FileBar
        file={file}
        building={props.building}
        buildHint="Save everything unsaved (the top bar's Save), then build (Ctrl+B)."
        onBuild={runBuild}
      >
        <Button onClick={() => void openInEditor()}>
          Open in VS Code
        </Button>
      </FileBar>
      {opened ? <p role="alert">{opened}</p> : null}
      {file.failure ? <p role="alert">{file.failure}</p> : null}
      {file.text === undefined ? (
        <p>Reading {CODE_FILE}…</p>
      ) : (
        <CodeEditor
          ref={editor}
          label={CODE_FILE}
          text={file.text}
          marks={marks}
          onChange={file.change}
          onKey={(event) => pageKey(event, { save: () => void props.save(), build: runBuild })}
        />
      )}
      {props.building ? <ProgressView doing="Building the node" label="Build progress" /> : null}
      {props.saveRefusal ? (
        <SaveRefused reason={props.saveRefusal} />
      ) : build?.problem ? (
        <ToolchainPanel server={server} onBuild={() => void props.runBuild(false)} />
      ) : listed ? (
        <BuildPanel build={listed} onLine={(line) => editor.current?.selectLine(line)} />
      ) : null}
      <LibrariesPanel server={server} folder={node.folder} onChanged={props.onListChanged} />
    </div>
  );
}
