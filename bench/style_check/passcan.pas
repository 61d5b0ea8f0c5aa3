{ What Free Pascal's own scanner and parser (fcl-passrc) make of Pascal units,
  for bench/style-check.sh to hold against the listing's styling step.

  passcan FILE...  writes, for each FILE:
    F <path>
    M <row> <mask>   one line per source line that holds a token of the file
                     itself: a letter per byte, c comment or directive, s inside
                     a string's apostrophes, r reserved word, o any other token,
                     a blank for what no token covers (blanks, skipped branches)
    X <message>      the scanner failed: the file is left out
    D <row> <name>   a routine declared in the implementation part (methods of
                     types declared there and nested routines included), at the
                     row the parser gives it
    P <message>      the parser failed: the file's routines are left out }
program passcan;

{$mode objfpc}{$H+}

uses
  SysUtils, Classes, PScanner, PParser, PasTree, passrc_engine;

procedure AddDefines(S: TPascalScanner);
begin
  S.AddDefine('FPK');
  S.AddDefine('FPC');
  S.AddDefine('LINUX');
  S.AddDefine('UNIX');
  S.AddDefine('CPUX86_64');
  S.AddDefine('CPUAMD64');
  S.AddDefine('CPU64');
  S.AddDefine('LCL');
  S.AddDefine('LCLGTK2');
end;

function IsKeyword(T: TToken): Boolean;
begin
  Result := (T >= tkabsolute) and (T <= tkxor);
end;

procedure Scan(const FileName: string);
var
  Resolver: TFileResolver;
  S: TPascalScanner;
  Lines: TStringList;
  Masks: array of string;
  T: TToken;
  Row, Col, EndRow, EndCol, R, C, First, Last: Integer;
  Letter: Char;
  InQuote: Boolean;
begin
  Lines := TStringList.Create;
  Resolver := TFileResolver.Create;
  S := TPascalScanner.Create(Resolver);
  try
    Lines.LoadFromFile(FileName);
    SetLength(Masks, Lines.Count + 1);
    for R := 1 to Lines.Count do
      Masks[R] := StringOfChar(' ', Length(Lines[R - 1]));
    Resolver.AddIncludePath(ExtractFilePath(FileName));
    S.SkipComments := False;
    S.SkipWhiteSpace := True;
    S.Options := S.Options + [po_IgnoreUnknownResource];  { {$R *.lfm} }
    AddDefines(S);
    try
      S.OpenFile(FileName);
      repeat
        T := S.FetchToken;
        if T = tkEOF then Break;
        if (T = tkLineEnding) or (T = tkWhitespace) or (T = tkTab) then Continue;
        if S.CurTokenPos.FileName <> S.CurFilename then Continue;
        if ExpandFileName(S.CurFilename) <> ExpandFileName(FileName) then Continue;
        Row := S.CurTokenPos.Row;
        Col := S.CurTokenPos.Column;
        EndRow := S.CurRow;
        EndCol := S.CurColumn - 1;  { both 1-based: CurColumn is the one after the token }
        if T = tkComment then Letter := 'c'
        else if IsKeyword(T) then Letter := 'r'
        else Letter := 'o';
        InQuote := False;
        for R := Row to EndRow do
        begin
          if (R < 1) or (R > Lines.Count) then Continue;
          if R = Row then First := Col else First := 1;
          if R = EndRow then Last := EndCol else Last := Length(Masks[R]);
          if Last > Length(Masks[R]) then Last := Length(Masks[R]);
          for C := First to Last do
          begin
            if (T = tkString) or (T = tkChar) then
            begin
              if Lines[R - 1][C] = '''' then
              begin
                InQuote := not InQuote;
                Masks[R][C] := 's';
              end
              else if InQuote then Masks[R][C] := 's'
              else Masks[R][C] := 'o';
            end
            else
              Masks[R][C] := Letter;
          end;
        end;
      until False;
      WriteLn('F ', FileName);
      for R := 1 to Lines.Count do
        if Trim(Masks[R]) <> '' then WriteLn('M ', R, ' ', Masks[R]);
    except
      on E: Exception do
      begin
        WriteLn('F ', FileName);
        WriteLn('X ', StringReplace(E.Message, LineEnding, ' ', [rfReplaceAll]));
      end;
    end;
  finally
    S.Free;
    Resolver.Free;
    Lines.Free;
  end;
end;

procedure ListRoutines(List: TFPList; const FileName: string); forward;

procedure ListElement(El: TPasElement; const FileName: string);
begin
  if El is TPasProcedure then
  begin
    if (El.Name <> '') and (ExpandFileName(El.SourceFilename) = ExpandFileName(FileName)) then
      WriteLn('D ', El.SourceLinenumber, ' ', El.Name);
    if TPasProcedure(El).Body <> nil then
      ListRoutines(TPasProcedure(El).Body.Declarations, FileName);
  end
  else if El is TPasOverloadedProc then
    ListRoutines(TPasOverloadedProc(El).Overloads, FileName)
  else if El is TPasMembersType then
    ListRoutines(TPasMembersType(El).Members, FileName);
end;

procedure ListRoutines(List: TFPList; const FileName: string);
var
  I: Integer;
begin
  if List = nil then Exit;
  for I := 0 to List.Count - 1 do
    ListElement(TPasElement(List[I]), FileName);
end;

procedure Parse(const FileName: string);
var
  Engine: TEngine;
  Resolver: TFileResolver;
  S: TPascalScanner;
  Parser: TPasParser;
  Module: TPasModule;
begin
  Engine := TEngine.Create;
  Resolver := TFileResolver.Create;
  S := TPascalScanner.Create(Resolver);
  Parser := TPasParser.Create(S, Resolver, Engine);
  Module := nil;
  try
    try
      Resolver.AddIncludePath(ExtractFilePath(FileName));
      AddDefines(S);
      Parser.Options := Parser.Options + [po_IgnoreUnknownResource];
      S.Options := S.Options + [po_IgnoreUnknownResource];
      S.OpenFile(FileName);
      Parser.ParseMain(Module);
      if (Module <> nil) and (Module.ImplementationSection <> nil) then
        ListRoutines(Module.ImplementationSection.Declarations, FileName);
    except
      on E: Exception do
        WriteLn('P ', StringReplace(E.Message, LineEnding, ' ', [rfReplaceAll]));
    end;
  finally
    Module.Free;
    Parser.Free;
    S.Free;
    Resolver.Free;
    Engine.Free;
  end;
end;

var
  I: Integer;
begin
  for I := 1 to ParamCount do
  begin
    Scan(ParamStr(I));
    Parse(ParamStr(I));
    Flush(Output);
  end;
end.
