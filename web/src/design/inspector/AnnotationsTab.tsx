// The Annotations tab: per output that draws, check boxes for its shapes ("drawn") and its texts
// ("written beside it"), each switching that layer of the picture; kept per node in the browser.
import { useState } from "react";
import { readStored, writeStored } from "../../server/storage.ts";
import {
  ANNOTATIONS_KEY,
  annotationLayers,
  layerKey,
  readLayerChoices,
  showsPicture,
  withChoices,
  type Layer,
} from "./annotation_layers.ts";
import type { GraphNode, Manifest } from "./records.ts";
import { Checkbox } from "../../ui/index.ts";

export function AnnotationsTab({ manifest, node }: { manifest: Manifest | undefined; node: GraphNode }) {
  const [choices, setChoices] = useState(() => readLayerChoices(readStored("local", ANNOTATIONS_KEY)));
  const layers = withChoices(annotationLayers(manifest, node), choices[node.id]);
  if (layers.length === 0) {
    return (
      <p>
        {showsPicture(manifest, node)
          ? "This node shows its picture and draws nothing over it."
          : "This node does not generate image annotations. What it works out is on the Results tab."}
      </p>
    );
  }
  const change = (key: string, on: boolean) => {
    const next = { ...choices, [node.id]: { ...choices[node.id], [key]: on } };
    setChoices(next);
    writeStored("local", ANNOTATIONS_KEY, JSON.stringify(next));
    // The picture reads the same choices: tell it they changed.
    window.dispatchEvent(new CustomEvent(ANNOTATIONS_KEY, { detail: { node: node.id } }));
  };
  const boxes = (output: string, kind: "drawn" | "written", list: readonly Layer[]) =>
    list.map((layer) => (
      <Checkbox key={layer.name} className="inspector-layer" label={layer.name} checked={layer.on} onChange={(on) => change(layerKey(output, kind, layer.name), on)} />
    ));
  return (
    <div className="inspector-annotations">
      {layers.map((held) => (
        <section key={held.output} data-output={held.output}>
          <h4>{held.output}</h4>
          {held.drawn.length > 0 && (
            <fieldset>
              <legend>drawn</legend>
              {boxes(held.output, "drawn", held.drawn)}
            </fieldset>
          )}
          {held.written.length > 0 && (
            <fieldset>
              <legend>written beside it</legend>
              {boxes(held.output, "written", held.written)}
            </fieldset>
          )}
        </section>
      ))}
    </div>
  );
}
