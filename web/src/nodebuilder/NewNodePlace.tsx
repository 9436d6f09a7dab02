// New node: a name checked here, then `node new` makes a small node that works.
import { useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { failedVerbMessage } from "../server/messages.ts";
import { messageOf } from "./node_context.ts";
import { nodeNameProblem } from "./node_name.ts";
import { Button, TextField } from "../ui/index.ts";

interface NewNodePlaceProps {
  server: ServerLayer;
  pipeline: string;
  // The node was made: the page reads the list again, chooses it and opens Define.
  onMade(id: string): void;
}

export function NewNodePlace({ server, pipeline, onMade }: NewNodePlaceProps) {
  const [name, setName] = useState("");
  const [problem, setProblem] = useState("");
  const [making, setMaking] = useState(false);

  const make = async () => {
    const typed = name.trim();
    const refused = nodeNameProblem(typed);
    if (refused) return setProblem(refused);
    setMaking(true);
    const argv = ["node", "new", pipeline, typed];
    try {
      const answer = await server.runVerb(argv);
      if (answer.exit !== 0) return setProblem(failedVerbMessage(argv, answer));
      setProblem("");
      setName("");
      onMade(typed);
    } catch (error) {
      setProblem(messageOf(error));
    } finally {
      setMaking(false);
    }
  };

  return (
    <section className="node-new" aria-label="New node">
      <h2>New node</h2>
      <p>It starts as a small node that works: it measures how much of a region is dark.</p>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void make();
        }}
      >
        <TextField inline label="Name" value={name} placeholder="acme/gap_gauge" onChange={setName} />
        <Button type="submit" disabled={making}>
          Make
        </Button>
      </form>
      {problem ? <p role="alert">{problem}</p> : null}
    </section>
  );
}
