// The Gym page: the inspection's training projects (made, or unpacked from a package sent from
// this computer), one project's health and captures, pictures added from this computer or from
// the line's kept ones, a capture labelled by class or by drawing, training (which goes on on any
// page), the runs with eval and use, which project and run made each cnn node's model, the
// training environment's readiness and install, a project's region, and a pattern model cut out
// of a node's picture.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from "react";
import { Button, Checkbox, SelectField, Table, TextField } from "../ui/index.ts";
import type { ServerLayer } from "../server/client.ts";
import { failedVerbMessage } from "../server/messages.ts";
import { messageOf, useVerbRead, verb, verbJson } from "./gym_verbs.ts";
import {
  captureStateText,
  cnnNodeIds,
  healthText,
  nodeModelArgv,
  newProjectArgv,
  nodeModelText,
  pipelineFile,
  regionArgv,
  savedHealthText,
  scoreText,
  toolchainInstallArgv,
  toolchainProgress,
  trainArgv,
  useArgv,
  type GymHealth,
  type GymProject,
  type NodeModel,
  type RunSummary,
  type ShownCapture,
  type ToolchainState,
} from "./gym_forms.ts";
import { AddPictures } from "./AddPictures.tsx";
import { CaptureLabel } from "./CaptureLabel.tsx";
import { ModelCut } from "./ModelCut.tsx";
import { UnpackProject } from "./UnpackProject.tsx";
import type { Box } from "./drawing.ts";
import { startTraining, stopTraining, subscribeTraining, trainingState } from "./training.ts";
import { AskDialog } from "../shell/AskDialog.tsx";
import { ProgressView } from "../shell/ProgressView.tsx";
import { keptLog } from "../nodebuilder/install_log.ts";
import "./gym.css";

interface Props {
  server: ServerLayer;
  // The open inspection, and the draft working copy its edits go to.
  pipeline: string;
  editing: string;
  onEdited: () => void;
  // Changes when the draft was saved, discarded or replaced, so the projects are read again.
  revision?: number;
}

export function useTraining() {
  return useSyncExternalStore(subscribeTraining, trainingState);
}

export function GymPage({ server, pipeline, editing, onEdited: onDraftEdited, revision = 0 }: Props) {
  const [chosen, setChosen] = useState<string>();
  const [reload, setReload] = useState(0);
  const reloadList = useCallback(() => setReload((n) => n + 1), []);
  // Every change of the inspection made anywhere in the editor (a region set, the working copy
  // saved or discarded) is read again: what the project says follows it without a reload.
  const [changes, setChanges] = useState(0);
  useEffect(() => server.inspectionChanged.add(() => setChanges((n) => n + 1)), [server]);
  // A run put into a node changes what the models in use say.
  const [modelsVersion, setModelsVersion] = useState(0);
  const onEdited = () => {
    setModelsVersion((n) => n + 1);
    onDraftEdited();
  };
  const { value: projects, message } = useVerbRead<GymProject[]>(
    server,
    // Read through the working copy: a region set and not saved yet shows as it now stands.
    pipeline ? ["gym", "ls", editing || pipeline] : undefined,
    `${reload} ${revision} ${changes}`,
  );

  const project = projects?.find((each) => each.path === chosen);
  // The arrow keys move the choice to the project above or below, and the focus with it.
  const pickNeighbour = (event: KeyboardEvent<HTMLButtonElement>, at: number) => {
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: (projects?.length ?? 0) - 1 }[event.key];
    const next = to === undefined ? undefined : projects?.[to];
    if (!next) return;
    event.preventDefault();
    setChosen(next.path);
    const picks = event.currentTarget.closest("tbody")?.querySelectorAll<HTMLButtonElement>(".gym-project-pick");
    picks?.[to!]?.focus();
  };
  if (!pipeline) return <p className="gym-empty">Open an inspection to train models for its cnn nodes.</p>;

  return (
    <div className="gym-page">
      <section className="gym-projects" aria-label="Gym projects">
        <h2>Projects</h2>
        {message ? <p role="alert">{message}</p> : null}
        {projects === undefined ? (
          <p>Reading the projects…</p>
        ) : projects.length === 0 ? (
          <p>This inspection has no Gym project yet.</p>
        ) : (
          <Table>
            <thead>
              <tr>
                <th>Project</th>
                <th>Task</th>
                <th>Captures</th>
                <th>Labelled</th>
                <th>Runs</th>
              </tr>
            </thead>
            <tbody>
              {projects.map((each, at) => (
                <tr
                  key={each.path}
                  aria-selected={each.path === chosen}
                  className={each.path === chosen ? "chosen" : undefined}
                  onClick={() => setChosen(each.path)}
                >
                  <td>
                    <Button
                      tone="quiet"
                      className="gym-project-pick"
                      aria-pressed={each.path === chosen}
                      title={`Show the project ${each.name}`}
                      onClick={() => setChosen(each.path)}
                      onKeyDown={(event) => pickNeighbour(event, at)}
                    >
                      {each.name}
                    </Button>
                  </td>
                  <td>{each.problem ?? each.task}</td>
                  <td>{each.captures ?? "–"}</td>
                  <td>{each.labelled ?? "–"}</td>
                  <td>{each.last_run ? `${each.runs} (last ${each.last_run.status})` : (each.runs ?? "–")}</td>
                </tr>
              ))}
            </tbody>
          </Table>
        )}
        <NewProject
          onMake={async (argvTail) => {
            await verb(server, ["gym", "new", pipeline, ...argvTail]);
            reloadList();
          }}
        />
        <UnpackProject
          server={server}
          pipeline={pipeline}
          onUnpacked={(path) => {
            setChosen(path);
            reloadList();
          }}
        />
      </section>
      <Toolchain server={server} />
      <ModelsInUse server={server} pipeline={editing || pipelineFile(pipeline)} version={modelsVersion} />
      {project ? (
        <ProjectView
          key={project.path}
          server={server}
          project={project}
          pipeline={pipeline}
          editing={editing}
          changes={`${revision} ${changes}`}
          onEdited={onEdited}
          onChanged={reloadList}
          onMoved={(path) => {
            setChosen(path);
            reloadList();
          }}
        />
      ) : null}
      <ModelCut server={server} pipeline={editing || pipelineFile(pipeline)} />
    </div>
  );
}

// Whether the training environment is ready; when it is not, what installing it runs and
// downloads, and the install itself, its output shown line by line.
function Toolchain({ server }: { server: ServerLayer }) {
  const [version, setVersion] = useState(0);
  const { value: state, message } = useVerbRead<ToolchainState>(server, ["gym", "toolchain"], version);
  const [installing, setInstalling] = useState(false);
  const [lines, setLines] = useState<string[]>([]);
  const [outcome, setOutcome] = useState<{ ok: boolean; text: string }>();
  const install = async () => {
    setInstalling(true);
    setLines([]);
    setOutcome(undefined);
    let ended: { ok: boolean; text: string } | undefined;
    try {
      await server.streamVerb(toolchainInstallArgv, (event) => {
        if (ended) return; // the runner's own end after the install's
        const progress = toolchainProgress(event as Record<string, unknown>);
        if (progress.kind === "going") {
          const text = progress.text;
          if (text !== undefined) setLines((now) => keptLog(now, text));
        } else {
          ended = { ok: progress.kind === "finished", text: progress.text };
        }
      });
      ended ??= { ok: false, text: "The install stream ended without saying how the install went." };
    } catch (error) {
      ended ??= { ok: false, text: messageOf(error) };
    } finally {
      setOutcome(ended);
      setInstalling(false);
      setVersion((n) => n + 1);
    }
  };
  return (
    <section className="gym-toolchain" aria-label="Training environment">
      <h2>Training environment</h2>
      {message ? <p role="alert">{message}</p> : null}
      {state === undefined ? null : state.ready ? (
        <p>
          Ready{state.torch ? `: PyTorch ${state.torch}` : ""}
          {state.device ? ` on ${state.device}` : ""}
          {state.note ? `. ${state.note}` : ""}
        </p>
      ) : (
        <div>
          <p>{state.problem}</p>
          {state.downloads?.length ? (
            <ul aria-label="Downloads">
              {state.downloads.map((each) => (
                <li key={each}>{each}</li>
              ))}
            </ul>
          ) : null}
          {state.goes ? <p>{state.goes}</p> : null}
          <Button disabled={installing} onClick={() => void install()}>
            Install
          </Button>
        </div>
      )}
      {installing ? (
        <ProgressView doing="Installing the training environment" lines={lines} label="Install progress" />
      ) : lines.length > 0 ? (
        <pre className="gym-install-log">{lines.join("\n")}</pre>
      ) : null}
      {outcome ? (
        <p className={outcome.ok ? "gym-outcome" : "gym-outcome gym-failed"} role="status">
          {outcome.text}
        </p>
      ) : null}
    </section>
  );
}

// The inspection's cnn nodes, each with the model it runs and the project and run that made it.
function ModelsInUse({ server, pipeline, version }: { server: ServerLayer; pipeline: string; version: number }) {
  const { value: graph, message } = useVerbRead<unknown>(server, ["graph", pipeline], version);
  const ids = graph === undefined ? undefined : cnnNodeIds(graph);
  return (
    <section className="gym-models" aria-label="Models in use">
      <h2>Models in use</h2>
      {message ? <p role="alert">{message}</p> : null}
      {ids === undefined ? null : ids.length === 0 ? (
        <p>This inspection has no cnn node.</p>
      ) : (
        <ul>
          {ids.map((id) => (
            <NodeModelLine key={id} server={server} pipeline={pipeline} node={id} version={version} />
          ))}
        </ul>
      )}
    </section>
  );
}

function NodeModelLine({ server, pipeline, node, version }: { server: ServerLayer; pipeline: string; node: string; version: number }) {
  const { value, message } = useVerbRead<NodeModel>(server, nodeModelArgv(pipeline, node), version);
  return (
    <li>
      {node}: {message ? <span role="alert">{message}</span> : value ? nodeModelText(value) : "…"}
    </li>
  );
}

function NewProject({ onMake }: { onMake: (argvTail: string[]) => Promise<void> }) {
  const [name, setName] = useState("");
  const [task, setTask] = useState("classify");
  const [classes, setClasses] = useState("");
  const [region, setRegion] = useState("");
  const [message, setMessage] = useState("");
  return (
    <form
      className="gym-new"
      onSubmit={(event) => {
        event.preventDefault();
        let tail: string[];
        try {
          tail = newProjectArgv(name, task, classes, region);
        } catch (error) {
          setMessage(messageOf(error));
          return;
        }
        onMake(tail).then(
          () => {
            setName("");
            setRegion("");
            setMessage("");
          },
          (error: unknown) => setMessage(messageOf(error)),
        );
      }}
    >
      <TextField label="New project's name" placeholder="scratches" value={name} onChange={setName} />
      <SelectField label="Task" value={task} options={["classify", "segment", "detect", "anomaly"].map((each) => ({ value: each, label: each }))} onChange={setTask} />
      <TextField label="Classes, with commas" placeholder="good, scratched" value={classes} onChange={setClasses} />
      <TextField
        label="New project's region"
        placeholder="40,20,64,64"
        title="Where the network looks, in picture pixels: x,y,width,height. It can be set later too."
        value={region}
        onChange={setRegion}
      />
      <Button type="submit" disabled={name.trim() === ""}>
        New project
      </Button>
      {message ? <span role="alert">{message}</span> : null}
    </form>
  );
}

interface ProjectProps {
  server: ServerLayer;
  project: GymProject;
  pipeline: string;
  editing: string;
  // Changes whenever the inspection changed outside the project's own forms.
  changes: string;
  onEdited: () => void;
  onChanged: () => void;
  // The project was renamed (its new path) or removed (undefined).
  onMoved: (path: string | undefined) => void;
}

function ProjectView({ server, project, pipeline, editing, changes, onEdited, onChanged, onMoved }: ProjectProps) {
  const gym = project.path;
  const [capture, setCapture] = useState<string>();
  const [message, setMessage] = useState("");
  const [reload, setReload] = useState(0);
  const training = useTraining();
  const version = `${reload} ${changes}`;
  const read = useVerbRead<GymHealth>(server, ["gym", "health", gym], version);
  const health = read.value;
  const showing = useVerbRead<ShownCapture>(
    server,
    capture ? ["gym", "show", gym, capture, "--width", "480"] : undefined,
    version,
  );
  const shown = showing.value;
  const problem = message || read.message || showing.message;
  const [removing, setRemoving] = useState(false);
  const [drawnRegion, setDrawnRegion] = useState<Box>();
  // A change to the project: its health and captures are read again, and the list's counts.
  const projectChanged = () => {
    setReload((n) => n + 1);
    onChanged();
  };

  const rename = () => {
    const name = window.prompt("New name of the project", project.name)?.trim();
    if (!name || name === project.name) return;
    verb(server, ["gym", "rename", gym, name]).then(
      () => onMoved(gym.replace(/[^/]*$/, name)),
      (error: unknown) => setMessage(messageOf(error)),
    );
  };
  const remove = () =>
    verb(server, ["gym", "rm", gym]).then(
      () => onMoved(undefined),
      (error: unknown) => {
        setRemoving(false);
        setMessage(messageOf(error));
      },
    );

  // A finished run is a new row of the runs and may change what the list says.
  const [runsVersion, setRunsVersion] = useState(0);
  const wasTraining = useRef(training.running);
  useEffect(() => {
    if (wasTraining.current && !training.running && training.gym === gym) {
      setRunsVersion((n) => n + 1);
      onChanged();
    }
    wasTraining.current = training.running;
  }, [training.running, training.gym, gym, onChanged]);

  return (
    <section className="gym-project" aria-label={`Project ${project.name}`}>
      <div className="gym-project-head">
        <h2>{project.name}</h2>
        <Button disabled={training.running && training.gym === gym} onClick={rename}>
          Rename…
        </Button>
        <Button disabled={training.running && training.gym === gym} onClick={() => setRemoving(true)}>
          Remove…
        </Button>
      </div>
      {removing ? (
        <AskDialog
          title={`Remove ${project.name}?`}
          text="Its pictures, labels and training runs are deleted. A cnn node keeps the model it already has."
          choices={[{ label: "Remove", act: () => void remove() }]}
          onCancel={() => setRemoving(false)}
        />
      ) : null}
      {problem ? <p role="alert">{problem}</p> : null}
      {health ? (
        <div className="gym-health" aria-label="Health">
          <p className="gym-health-line">{healthText(health)}</p>
          {project.unsaved ? (
            <p className="gym-hint" role="note">
              {savedHealthText}
            </p>
          ) : null}
          <ul className="gym-classes">
            {health.classes.map((each) => (
              <li key={each.name}>
                {each.name}: {each.count}
                {each.target !== null ? ` of ${each.target}` : ""}
              </li>
            ))}
          </ul>
          {health.problems.map((problem) => (
            <p key={problem} className="gym-problem">
              {problem}
            </p>
          ))}
        </div>
      ) : (
        <p>Reading the project's health…</p>
      )}
      <div className="gym-captures">
        <ul aria-label="Captures">
          {health?.each.map((each) => (
            <li key={each.capture}>
              <Button aria-pressed={each.capture === capture} onClick={() => setCapture(each.capture)}>
                {each.capture} <span className="gym-state">{captureStateText(each)}</span>
              </Button>
            </li>
          ))}
        </ul>
        {shown ? (
          <div className="gym-capture">
            <p>
              {shown.capture}: {captureStateText(shown)}
            </p>
            {health ? (
              <CaptureLabel
                server={server}
                gym={gym}
                health={health}
                shown={shown}
                onRegion={setDrawnRegion}
                onLabelled={projectChanged}
              />
            ) : null}
            {shown.crop ? (
              <figure>
                <img alt="What the network sees" src={shown.crop.png} />
                <figcaption>
                  What the network sees ({shown.crop.width}×{shown.crop.height})
                </figcaption>
              </figure>
            ) : shown.crop_why ? (
              <p>{shown.crop_why}</p>
            ) : null}
          </div>
        ) : null}
      </div>
      <Region
        server={server}
        gym={gym}
        saved={project.region}
        drawn={drawnRegion}
        onSet={() => {
          projectChanged();
          onEdited();
        }}
      />
      <AddPictures
        server={server}
        pipeline={pipeline}
        gym={gym}
        health={health}
        region={project.region}
        version={version}
        onAdded={projectChanged}
      />
      <Training server={server} gym={gym} />
      <Runs server={server} gym={gym} editing={editing} onEdited={onEdited} version={runsVersion} />
    </section>
  );
}

interface RegionProps {
  server: ServerLayer;
  gym: string;
  // The region gym.toml holds, when it has one.
  saved?: Box | null;
  // A box dragged on the shown capture.
  drawn?: Box;
  onSet: () => void;
}

// The rectangle of the picture the project's network looks at, and how many times smaller it
// sees it, typed or dragged on the picture; written to the project, with what the program says of
// the new size.
function Region({ server, gym, saved, drawn, onSet }: RegionProps) {
  const [rect, setRect] = useState({ x: "", y: "", width: "", height: "", shrink: "" });
  // The fields start from the region gym.toml holds, and follow it when it is read again.
  const savedText = saved ? [saved.x, saved.y, saved.width, saved.height].join(",") : "";
  useEffect(() => {
    if (!savedText) return;
    const [x, y, width, height] = savedText.split(",");
    setRect((now) => ({ ...now, x, y, width, height }));
  }, [savedText]);
  // A box dragged on the picture fills in the numbers; the shrink stays as typed.
  useEffect(() => {
    if (!drawn) return;
    const { x, y, width, height } = drawn;
    setRect((now) => ({ ...now, x: String(x), y: String(y), width: String(width), height: String(height) }));
  }, [drawn]);
  const [message, setMessage] = useState("");
  const [said, setSaid] = useState("");
  const set = () => {
    let argv: string[];
    try {
      argv = regionArgv(gym, rect);
    } catch (error) {
      setMessage(messageOf(error));
      return;
    }
    setMessage("");
    server
      .runVerb(argv)
      .then((answer) => {
        if (answer.exit !== 0) throw new Error(failedVerbMessage(argv, answer));
        // The new input size and the settings' remaining problems, one sentence each.
        setSaid(answer.stderr.trim());
        onSet();
      })
      .catch((error: unknown) => setMessage(messageOf(error)));
  };
  const field = (key: keyof typeof rect, label: string) => (
    <TextField label={label} size={6} value={rect[key]} onChange={(text) => setRect({ ...rect, [key]: text })} />
  );
  return (
    <form
      className="gym-region"
      aria-label="Region"
      onSubmit={(event) => {
        event.preventDefault();
        set();
      }}
    >
      <h3>Region</h3>
      {field("x", "x")}
      {field("y", "y")}
      {field("width", "Width")}
      {field("height", "Height")}
      {field("shrink", "Shrink")}
      <Button type="submit">Set region</Button>
      {message ? <p role="alert">{message}</p> : null}
      {said ? (
        <div className="gym-region-said" role="status">
          {said.split("\n").map((line) => (
            <p key={line}>{line}</p>
          ))}
        </div>
      ) : null}
    </form>
  );
}

function Training({ server, gym }: { server: ServerLayer; gym: string }) {
  const training = useTraining();
  const [epochs, setEpochs] = useState("");
  const [flip, setFlip] = useState(false);
  const [message, setMessage] = useState("");
  const here = training.gym === gym;
  const train = () => {
    try {
      const argv = trainArgv(gym, { epochs, flip });
      setMessage("");
      void startTraining(server, gym, argv).catch((error: unknown) => setMessage(messageOf(error)));
    } catch (error) {
      setMessage(messageOf(error));
    }
  };
  return (
    <div className="gym-train" aria-label="Training">
      <h3>Train</h3>
      <TextField label="Epochs" value={epochs} onChange={setEpochs} size={6} />
      <Checkbox label="Flip pictures" checked={flip} onChange={setFlip} />
      <Button disabled={training.running} onClick={train}>
        Train
      </Button>
      {training.running && here ? (
        <Button onClick={stopTraining}>
          Stop
        </Button>
      ) : null}
      {training.running && !here ? <span>Another project is training.</span> : null}
      {message ? <p role="alert">{message}</p> : null}
      {here && training.running ? <p className="gym-progress">{training.progress}</p> : null}
      {here && training.outcome ? (
        <p className={training.outcome.ok ? "gym-outcome" : "gym-outcome gym-failed"} role="status">
          {training.outcome.text}
        </p>
      ) : null}
    </div>
  );
}

interface RunsProps {
  server: ServerLayer;
  gym: string;
  editing: string;
  onEdited: () => void;
  version: number;
}

function Runs({ server, gym, editing, onEdited, version }: RunsProps) {
  const { value: runs, message: readMessage } = useVerbRead<RunSummary[]>(server, ["gym", "runs", gym], version);
  const [message, setMessage] = useState("");
  const [evaluated, setEvaluated] = useState<{ run: string; text: string }>();
  const [node, setNode] = useState("");
  const [checked, setChecked] = useState<{ run: string; node: string; answer: Record<string, unknown> }>();

  const act = useCallback(
    (action: () => Promise<void>) =>
      void action().then(
        () => setMessage(""),
        (error: unknown) => setMessage(messageOf(error)),
      ),
    [],
  );

  const evaluate = (run: RunSummary) =>
    act(async () => {
      const answer = await verbJson<{ result?: unknown }>(server, ["gym", "eval", run.path]);
      setEvaluated({ run: run.path, text: scoreText(answer.result) });
    });

  const check = (run: RunSummary) =>
    act(async () => {
      const answer = await verbJson<Record<string, unknown>>(server, useArgv(run.path, node.trim(), editing, true));
      setChecked({ run: run.path, node: node.trim(), answer });
    });

  const use = () =>
    checked &&
    act(async () => {
      await verbJson(server, useArgv(checked.run, checked.node, editing, false));
      setChecked(undefined);
      onEdited();
    });

  return (
    <div className="gym-runs" aria-label="Runs">
      <h3>Runs</h3>
      {message || readMessage ? <p role="alert">{message || readMessage}</p> : null}
      <TextField label="Node to use a run in" placeholder="sorter" value={node} onChange={setNode} />
      {runs === undefined ? null : runs.length === 0 ? (
        <p>No training runs yet.</p>
      ) : (
        <Table>
          <tbody>
            {runs.map((run) => (
              <tr key={run.path}>
                <td>{run.run}</td>
                <td>{run.status}</td>
                <td>{evaluated?.run === run.path ? evaluated.text : scoreText(run.score)}</td>
                <td>
                  <Button onClick={() => evaluate(run)}>
                    Evaluate
                  </Button>
                  <Button disabled={node.trim() === ""} onClick={() => check(run)}>
                    Use…
                  </Button>
                </td>
              </tr>
            ))}
          </tbody>
        </Table>
      )}
      {checked ? (
        <div className="gym-use" role="dialog" aria-label="Use the run">
          <p>
            {`Put ${checked.answer.file ?? "the run's model"} into ${checked.node}`}
            {Array.isArray(checked.answer.classes) ? ` (classes ${checked.answer.classes.join(", ")})` : ""}?
          </p>
          <Button onClick={use}>
            Use it
          </Button>
          <Button onClick={() => setChecked(undefined)}>
            Cancel
          </Button>
        </div>
      ) : null}
    </div>
  );
}
