// The Variables tab: the inspection's declared variables, declared and undeclared by `variable`.
import { useEffect, useState } from "react";
import { Button, Checkbox, SelectField, Table, TextField } from "../ui/index.ts";
import type { ServerLayer } from "../server/client.ts";

interface Declared {
  name: string;
  type: string;
  initial?: string;
  persistent?: boolean;
  value?: string;
}

const TYPES = ["float", "int", "bool", "string"];

// The declared variables of a `variable ls --json` answer.
export function declaredVariables(answer: unknown): Declared[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(
    (entry): entry is Declared => entry && typeof entry === "object" && typeof (entry as Declared).name === "string",
  );
}

export function declareArgs(pipeline: string, name: string, type: string, initial: string, persistent: boolean): string[] {
  return ["variable", pipeline, "declare", name, "--type", type, "--initial", initial, "--persistent", String(persistent)];
}

export function VariablesTab({
  server,
  pipeline,
  version,
  edit,
}: {
  server: ServerLayer;
  pipeline: string;
  // Changes whenever the inspection was reloaded, so the list is read again.
  version: number;
  edit: (argv: string[]) => void;
}) {
  const [declared, setDeclared] = useState<Declared[]>([]);
  const [failure, setFailure] = useState("");
  const [name, setName] = useState("");
  const [type, setType] = useState("float");
  const [initial, setInitial] = useState("");
  const [persistent, setPersistent] = useState(false);
  useEffect(() => {
    server
      .runVerbJson(["variable", pipeline, "ls"])
      .then((answer) => {
        setDeclared(declaredVariables(answer));
        setFailure("");
      })
      .catch((error: unknown) => setFailure(error instanceof Error ? error.message : String(error)));
  }, [server, pipeline, version]);
  return (
    <div className="variables-tab">
      {failure ? <p role="alert">{failure}</p> : null}
      <Table>
        <thead>
          <tr>
            <th>Name</th>
            <th>Type</th>
            <th>Initial</th>
            <th>Persistent</th>
            <th>Now</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {declared.map((variable) => (
            <tr key={variable.name}>
              <td>{variable.name}</td>
              <td>{variable.type}</td>
              <td>{variable.initial ?? ""}</td>
              <td>{variable.persistent ? "yes" : "no"}</td>
              <td>{variable.value ?? ""}</td>
              <td>
                <Button onClick={() => edit(["variable", pipeline, "undeclare", variable.name])}>
                  Undeclare
                </Button>
              </td>
            </tr>
          ))}
        </tbody>
      </Table>
      <form
        className="variables-declare"
        onSubmit={(event) => {
          event.preventDefault();
          if (!name.trim()) return;
          edit(declareArgs(pipeline, name.trim(), type, initial, persistent));
          setName("");
          setInitial("");
        }}
      >
        <TextField label="Name" placeholder="count_ok" value={name} onChange={setName} />
        <SelectField label="Type" value={type} options={TYPES.map((word) => ({ value: word, label: word }))} onChange={setType} />
        <TextField label="Initial" placeholder="0" value={initial} onChange={setInitial} />
        <Checkbox label="persistent" checked={persistent} onChange={setPersistent} />
        <Button type="submit">Declare</Button>
      </form>
    </div>
  );
}
