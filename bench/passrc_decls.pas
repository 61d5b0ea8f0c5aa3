{ The declarations the Free Pascal parser (fcl-passrc) finds at unit level in
  one unit or program: one line each, "LINE<TAB>NAME", members of classes and
  records as Class.Member, the values of enumerations too. Method bodies and
  the bodies of routines the interface declares are no declarations of their
  own. Used by bench/passrc-compare.py.

    passrc_decls FILE [-Fi FOLDER]... }
program passrc_decls;

{$mode objfpc}{$H+}

uses
  Classes, SysUtils, PasTree, PScanner, PParser, passrc_engine;

var
  Declared: TStringList;
  MainFile: String;

procedure Emit(El: TPasElement; const Prefix: String);
begin
  // Declarations of include files carry their own file: left out.
  if ExpandFileName(El.SourceFilename) <> MainFile then Exit;
  WriteLn(El.SourceLinenumber, #9, Prefix, El.Name);
end;

procedure Members(Owner: TPasElement; List: TFPList);
var
  i: Integer;
  El: TPasElement;
begin
  for i := 0 to List.Count - 1 do
  begin
    El := TPasElement(List[i]);
    if El.Name = '' then Continue;
    if (El is TPasVariable) or (El is TPasProcedure) or (El is TPasProperty) then
      Emit(El, Owner.Name + '.');
  end;
end;

procedure Declaration(El: TPasElement; Implementation_: Boolean);
var
  k: Integer;
begin
  if El.Name = '' then Exit;
  if El is TPasOverloadedProc then
  begin
    for k := 0 to TPasOverloadedProc(El).Overloads.Count - 1 do
      Declaration(TPasElement(TPasOverloadedProc(El).Overloads[k]), Implementation_);
    Exit;
  end;
  if El is TPasProcedure then
  begin
    if Pos('.', El.Name) > 0 then Exit;            // a method's body
    if Implementation_ and (Declared.IndexOf(LowerCase(El.Name)) >= 0) then Exit;
  end;
  Emit(El, '');
  if not Implementation_ then Declared.Add(LowerCase(El.Name));
  if El is TPasClassType then Members(El, TPasClassType(El).Members)
  else if El is TPasRecordType then Members(El, TPasRecordType(El).Members)
  else if El is TPasEnumType then
    for k := 0 to TPasEnumType(El).Values.Count - 1 do
      Emit(TPasElement(TPasEnumType(El).Values[k]), '');
end;

procedure Declarations(Section: TPasDeclarations; Implementation_: Boolean);
var
  i: Integer;
begin
  for i := 0 to Section.Declarations.Count - 1 do
    Declaration(TPasElement(Section.Declarations[i]), Implementation_);
end;

var
  Engine: TEngine;
  Module: TPasModule;
  Args: array of String;
  i: Integer;
begin
  if ParamCount < 1 then Halt(2);
  MainFile := ExpandFileName(ParamStr(1));
  SetLength(Args, ParamCount);
  for i := 1 to ParamCount do Args[i - 1] := ParamStr(i);
  Declared := TStringList.Create;
  Engine := TEngine.Create;
  try
    Module := ParseSource(Engine, Args, 'linux', 'x86_64', []);
    if Module is TPasProgram then
      Declarations(TPasProgram(Module).ProgramSection, False)
    else if Module is TPasLibrary then
      Declarations(TPasLibrary(Module).LibrarySection, False)
    else
    begin
      if Assigned(Module.InterfaceSection) then Declarations(Module.InterfaceSection, False);
      if Assigned(Module.ImplementationSection) then
        Declarations(Module.ImplementationSection, True);
    end;
  except
    on E: Exception do
    begin
      WriteLn(ErrOutput, MainFile, ': ', E.Message);
      Halt(1);
    end;
  end;
end.
