// The Text tab: the inspection's source, written back with `source --write` on Apply.
import { useEffect, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { Button, TextAreaField } from "../ui/index.ts";

export function TextTab({ server, pipeline, edit }: { server: ServerLayer; pipeline: string; edit: (argv: string[], stdin?: string) => void }) {
  const [text, setText] = useState("");
  useEffect(() => {
    void server.runVerb(["source", pipeline]).then((answer) => setText(answer.stdout));
  }, [server, pipeline]);
  return (
    <div className="text-tab">
      <TextAreaField label="pipeline.toml" rows={12} value={text} onChange={setText} spellCheck={false} />
      <div>
        <Button onClick={() => edit(["source", pipeline, "--write"], text)}>Apply</Button>
      </div>
    </div>
  );
}
