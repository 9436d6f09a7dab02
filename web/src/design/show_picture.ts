// The node panel asks the picture to show a node's picture (one chosen from a folder) with this
// window event, whose detail names the node.
export const SHOW_PICTURE_EVENT = "velmor-show-picture";

export function showPictureOf(node: string): void {
  window.dispatchEvent(new CustomEvent(SHOW_PICTURE_EVENT, { detail: { node } }));
}
