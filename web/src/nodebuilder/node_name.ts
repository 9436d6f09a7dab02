// The name a new node is made under: "publisher/name", both parts lower case.

const PART = /^[a-z][a-z0-9_]*$/;

// What is wrong with `name`, or undefined when it can be sent.
export function nodeNameProblem(name: string): string | undefined {
  if (name.trim() === "") return "Name it publisher/name, like acme/hole_gauge.";
  const parts = name.split("/");
  if (parts.length !== 2 || !parts.every((part) => PART.test(part))) {
    return "publisher/name, in lower case with underscores, like acme/hole_gauge.";
  }
  return undefined;
}
