// The HMI page: lays out the inspection's operator screens and shows the chosen one live, as the
// line will, at one of three screen sizes.
import { useCallback, useEffect, useState } from "react";
import { failedVerbMessage } from "../server/messages.ts";
import { readStored, writeStored } from "../server/storage.ts";
import { editPath, type PageProps } from "../shell/page_props.ts";
import { ElementEditor } from "./ElementEditor.tsx";
import { ScreenChooser } from "./ScreenChooser.tsx";
import { OperatorScreen } from "./OperatorScreen.tsx";
import { ScaledPreview } from "./ScaledPreview.tsx";
import { SelectField } from "../ui/index.ts";
import { PREVIEW_SIZE_KEY, PREVIEW_SIZES, previewPixels, readDescription, type ScreenDescription } from "./screen_model.ts";
import type { ElementKind } from "./screen_edits.ts";
import type { Problem, ScreenLine } from "./screen_list.ts";

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function storedSize(): string {
  const stored = readStored("local", PREVIEW_SIZE_KEY);
  return (PREVIEW_SIZES as readonly string[]).includes(stored) ? stored : PREVIEW_SIZES[0];
}

export function HmiDesignPage(props: PageProps) {
  const { server } = props;
  const path = editPath(props);
  const [screens, setScreens] = useState<ScreenLine[]>();
  const [view, setView] = useState("");
  const [shown, setShown] = useState<ScreenDescription>();
  const [problems, setProblems] = useState<Problem[]>([]);
  const [kinds, setKinds] = useState<ElementKind[]>([]);
  const [selected, setSelected] = useState("");
  const [message, setMessage] = useState<string>();
  const [revision, setRevision] = useState(0);
  const [size, setSize] = useState(storedSize);

  useEffect(() => {
    server
      .runVerbJson(["hmi", "kinds"])
      .then((listed) => setKinds(Array.isArray(listed) ? (listed as ElementKind[]) : []))
      .catch((error: unknown) => setMessage(messageOf(error)));
  }, [server]);

  const loadScreens = useCallback(async () => {
    if (!path) return;
    try {
      const listed = (await server.runVerbJson(["hmi", "ls", path])) as ScreenLine[];
      setScreens(listed);
      setView((current) => (listed.some((line) => line.name === current) ? current : (listed[0]?.name ?? "")));
    } catch (error) {
      setScreens([]);
      setMessage(messageOf(error));
    }
  }, [server, path]);

  useEffect(() => void loadScreens(), [loadScreens]);

  useEffect(() => {
    if (!path || !view) {
      setShown(undefined);
      return;
    }
    let current = true;
    server
      .runVerbJson(["hmi", "show", path, view])
      .then((answer) => {
        if (!current) return;
        setShown(readDescription(answer));
        const listed = (answer as { problems?: unknown }).problems;
        setProblems(Array.isArray(listed) ? (listed as Problem[]) : []);
      })
      .catch((error: unknown) => current && setMessage(messageOf(error)));
    return () => {
      current = false;
    };
  }, [server, path, view, revision]);

  // Runs one edit of the screens; the page reads them again after it.
  const edit = useCallback(
    async (argv: string[]): Promise<boolean> => {
      setMessage(undefined);
      try {
        const answer = await server.runVerb(argv);
        if (answer.exit !== 0) {
          setMessage(failedVerbMessage(argv, answer));
          return false;
        }
        return true;
      } catch (error) {
        setMessage(messageOf(error));
        return false;
      } finally {
        props.onEdited();
        setRevision((count) => count + 1);
        await loadScreens();
      }
    },
    [server, props, loadScreens],
  );

  if (!props.pipeline) return <p className="hmi-editor-empty">Open an inspection to lay out its screens.</p>;
  const element = shown?.elements.find((candidate) => candidate.id === selected);
  return (
    <div className="hmi-editor">
      <aside className="hmi-editor-side">
        <ScreenChooser
          server={server}
          path={path}
          screens={screens ?? []}
          view={view}
          onChoose={(name) => {
            setView(name);
            setSelected("");
          }}
          edit={edit}
          revision={revision}
        />
        {shown ? (
          <ElementEditor
            server={server}
            path={path}
            view={view}
            screen={shown}
            kinds={kinds}
            problems={problems}
            selected={element}
            onSelect={setSelected}
            edit={edit}
          />
        ) : null}
      </aside>
      <section className="hmi-editor-live">
        {message ? (
          <p className="hmi-editor-message" role="alert">
            {message}
          </p>
        ) : null}
        <SelectField
          inline
          className="hmi-editor-size"
          label="Screen size"
          value={size}
          options={PREVIEW_SIZES.map((choice) => ({ value: choice, label: choice }))}
          onChange={(choice) => {
            setSize(choice);
            writeStored("local", PREVIEW_SIZE_KEY, choice);
          }}
        />
        {view ? (
          <ScaledPreview {...previewPixels(size)}>
            <OperatorScreen server={server} pipeline={path} view={view} editor={{}} size={previewPixels(size)} revision={revision} />
          </ScaledPreview>
        ) : (
          <p>This inspection has no screen yet. Make one with New screen.</p>
        )}
      </section>
    </div>
  );
}
